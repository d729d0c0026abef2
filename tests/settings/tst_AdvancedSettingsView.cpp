/*
 * Loads the real AdvancedSettingsTab in a window and drives it through objectNames. It checks what
 * the tab shows as the program's shared singletons change: PreferencesService::shared,
 * Library::context and BalanceService::shared. initTestCase routes Keychain to an in-memory secret
 * store and DesktopScreenshotTool to fake settings before the engine loads. cleanupTestCase
 * destroys the engine before removing the fake. One window and the shared state persist across
 * tests, so each test starts from whatever the one before left, and any QML warning caught during
 * a test fails it in cleanup.
 */
#include "app/Keychain.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "app/UsageLog.h"
#include "backend/BalanceService.h"
#include "capture/DesktopScreenshotTool.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include "DialogSurfaceCheck.h"
#include "MemorySecretStore.h"
#include "TestEnvironment.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTextLayout>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// The QML modules are linked statically; these imports register them so the Brisolt imports in the
// loaded QML resolve.
Q_IMPORT_QML_PLUGIN(Brisolt_AppPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_SettingsPlugin)

using namespace brisolt;

// The Advanced tab as the settings page shows it, over the program's own
// shared preferences, library store and account services.
class TestAdvancedSettingsView : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    // Handed to Keychain by address, so it must live as long as the test object.
    MemorySecretStore secrets;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Collects warnings from the engine since the last init.
    QList<QQmlError> warnings;
    QQuickWindow *window = nullptr;

    QObject *find(const char *name) const { return window->findChild<QObject *>(QLatin1String(name)); }
    // Returns false for a missing object or one that is not a visual item, as well as for a hidden
    // one.
    bool shown(const char *name) const
    {
        auto *item = qobject_cast<QQuickItem *>(find(name));
        return item && item->isVisible();
    }
    // QVERIFY in this helper returns from the helper only; the failure is still recorded against
    // the test.
    static void press(QObject *button)
    {
        QVERIFY(button);
        // Emits the button's clicked signal directly, with no mouse event.
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        Keychain::setStore(&secrets);
        DesktopScreenshotTool::setSettings(std::make_unique<FakeScreenshotSettings>(UserDefaults::standard()));
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        connect(engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &list) { warnings += list; });
        // Places a 740-wide tab inside a 760-wide window, under a ScrollView.
        engine->loadData("import QtQuick\nimport QtQuick.Controls\nimport Brisolt.Settings\n"
                         "ApplicationWindow { width: 760; height: 900; visible: true\n"
                         "  ScrollView { anchors.fill: parent; AdvancedSettingsTab { width: 740 } } }");
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
    }
    void cleanupTestCase()
    {
        // The engine, and the tab with it, goes before the fake settings are removed.
        engine.reset();
        DesktopScreenshotTool::setSettings(nullptr);
    }
    void init() { warnings.clear(); }
    void cleanup()
    {
        for (const QQmlError &w : std::as_const(warnings))
            qWarning() << w.toString();
        // Any QML warning during the test fails it, after printing each one.
        QVERIFY(warnings.isEmpty());
    }

    void locationSectionFollowsTheFlag()
    {
        PreferencesService &prefs = PreferencesService::shared();
        QVERIFY(shown("locationUnchangedText"));
        QVERIFY(!shown("restoreLocationButton"));
        prefs.setDidChangeDesktopToolLocation(true);
        QVERIFY(shown("restoreLocationButton"));
        press(find("restoreLocationButton"));
        QVERIFY(!prefs.didChangeDesktopToolLocation());
        QVERIFY(shown("locationUnchangedText"));
    }

    // Reset through its confirmation empties the shared store the grid reads.
    void resetLibraryAsksThenEmptiesTheLibrary()
    {
        ModelContext &context = Library::context();
        context.insert(new Screenshot(QUrl::fromLocalFile(env.path(QStringLiteral("a.png"))), Date{10}));
        QVERIFY(context.save());
        press(find("resetLibraryButton"));
        QObject *dialog = find("resetLibraryDialog");
        // The dialog opens later, so the test polls; the shot stays until confirm.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(context.fetchCount<Screenshot>(), std::optional<int>(1));
        QVERIFY(QMetaObject::invokeMethod(dialog, "confirm"));
        // The deletion finishes later, so the count is polled.
        QTRY_COMPARE(context.fetchCount<Screenshot>(), std::optional<int>(0));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    void usagePanelShowsRowsOnceACallIsRecorded()
    {
        // Assumes the shared store holds no usage row yet.
        QVERIFY(shown("usageEmptyText"));
        QVERIFY(!shown("breakdownButton"));
        Library::context().insert(new UsageLog(QStringLiteral("routing"), QStringLiteral("claude-haiku-4-5"), 1000, 100, std::nullopt));
        QVERIFY(Library::context().save());
        QVERIFY(!shown("usageEmptyText"));
        // 1000 in and 100 out cost $0.00104, shown to four decimals; the pound figure is that
        // amount over the panel's rate.
        QCOMPARE(find("totalCostText")->property("text").toString(), QStringLiteral("$0.0010 \u00B7 \u00A30.0008"));
        press(find("breakdownButton"));
        QObject *detail = find("aiUsageDetail");
        QTRY_VERIFY(detail->property("opened").toBool());
        QTRY_VERIFY(test::showsOpaqueSurface(window, detail));
        press(detail->findChild<QObject *>(QStringLiteral("doneButton")));
        QTRY_VERIFY(!detail->property("visible").toBool());
    }

    void backendRowsFollowTheSwitches()
    {
        PreferencesService &prefs = PreferencesService::shared();
        QVERIFY(!shown("authenticatedText"));
        prefs.setUseBackend(true);
        QVERIFY(shown("authenticatedText"));
        QCOMPARE(find("authenticatedText")->property("text").toString(), QStringLiteral("no"));
        QVERIFY(!shown("devUserIdField"));
        prefs.setUseDevAuth(true);
        // The field shows only in builds with developer switches on, and the remaining sign-in
        // steps compile only there.
        QCOMPARE(shown("devUserIdField"), bool(BRISOLT_DEVELOPER_SWITCHES_ON));
#if BRISOLT_DEVELOPER_SWITCHES_ON
        // A refresh while signed out (the launch does one) leaves "Not signed in".
        QCoro::waitFor(BalanceService::shared().refresh());
        QCOMPARE(BalanceService::shared().lastError(), std::optional<QString>(QStringLiteral("Not signed in")));
        // Signed in by a development id: the balance, top-up and sign-out rows,
        // and no word left of the identity there was before.
        find("devUserIdField")->setProperty("text", QStringLiteral(" dev-7 "));
        QVERIFY(QMetaObject::invokeMethod(find("devUserIdField"), "textEdited"));
        press(find("saveDevIdButton"));
        QCOMPARE(find("activeDevIdText")->property("text").toString(), QStringLiteral("dev-7"));
        QCOMPARE(find("authenticatedText")->property("text").toString(), QStringLiteral("yes"));
        QVERIFY(shown("balanceText"));
        QVERIFY(!shown("balanceErrorText"));
        QVERIFY(shown("topUpButton"));
        QVERIFY(shown("signOutButton"));
        press(find("signOutButton"));
        QVERIFY(!shown("topUpButton"));
        QCOMPARE(find("authenticatedText")->property("text").toString(), QStringLiteral("no"));
#endif
        // Backend use is turned off again so later tests see it as it started.
        prefs.setUseBackend(false);
        QVERIFY(!shown("authenticatedText"));
    }

    // The captions name documents by their file names; at no width of the
    // settings may a line end inside one.
    void captionsKeepFileNamesWhole_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("file");
        QTest::newRow("privacy") << QStringLiteral("privacyCaption") << QStringLiteral("Analytics.md");
        QTest::newRow("AI usage") << QStringLiteral("pricingCaption") << QStringLiteral("Pricing.md");
    }
    void captionsKeepFileNamesWhole()
    {
        QFETCH(QString, caption);
        QFETCH(QString, file);
        QObject *item = window->findChild<QObject *>(caption);
        QVERIFY(item);
        QString text = item->property("text").toString();
        // Bold markers are removed so the laid-out text and the match offsets agree.
        text.remove(QStringLiteral("**"));
        QVERIFY2(!text.contains(u'`'), qPrintable(text));
        const QRegularExpressionMatch name =
            QRegularExpression(QStringLiteral("docs/\\x{2060}?") + QRegularExpression::escape(file)).match(text);
        QVERIFY2(name.hasMatch(), qPrintable(text));
        const QFont font = item->property("font").value<QFont>();
        // Tries every even width from 40 px up to the window's 760 px.
        for (int width = 40; width <= 760; width += 2) {
            QTextLayout layout(text, font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                const int start = line.textStart();
                // A line may start at the name or after it, never strictly inside it.
                QVERIFY2(start <= name.capturedStart() || start >= name.capturedEnd(),
                         qPrintable(QStringLiteral("a line starts at \"%1\" at %2 px").arg(text.mid(start, 12)).arg(width)));
            }
            layout.endLayout();
        }
    }
};

QTEST_MAIN(TestAdvancedSettingsView)
#include "tst_AdvancedSettingsView.moc"
