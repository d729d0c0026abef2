#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/DesktopScreenshotTool.h"
#include "onboarding/CapsulesStep.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/TryItStep.h"
#include "onboarding/WindowConfigurator.h"
#include "platform/UserDefaults.h"

#include "FakeTrayHost.h"
#include "GalleryShots.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Brisolt_AppPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_AuthoringPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_OnboardingPlugin)

using namespace brisolt;

// The whole flow as the window shows it, driven through its buttons: every
// step's view loads without a QML warning and hands on to the next.
class TestOnboardingViews : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    static void press(QObject *button)
    {
        QVERIFY(button);
        QVERIFY(button->property("enabled").toBool());
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }

    // `./dev gallery` keeps a picture of each step in light and dark, once
    // the step's entrance has settled.
    static void shoot(QQuickWindow *window, const char *step)
    {
        if (test::galleryFolder().isEmpty())
            return;
        // Waiting lets the pages that went away be deleted: hold only guarded pointers.
        QList<QPointer<QQuickItem>> stacks;
        for (QQuickItem *item : window->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickStackView"))
                stacks << item;
        }
        for (const QPointer<QQuickItem> &stack : stacks)
            QTRY_VERIFY(!stack || !stack->property("busy").toBool());
        test::saveGalleryShots(window, QStringLiteral("onboarding-") + QLatin1String(step), [] {});
    }

    // Texts drawn by the visible items under `item`.
    static QStringList visibleTexts(QQuickItem *item)
    {
        QStringList texts;
        if (!item->isVisible() || item->opacity() == 0)
            return texts;
        if (item->inherits("QQuickText"))
            texts << item->property("text").toString();
        for (QQuickItem *child : item->childItems())
            texts << visibleTexts(child);
        return texts;
    }

    static QQuickWindow *loadFlow(QQmlApplicationEngine &engine)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData("import QtQuick\nimport QtQuick.Window\nimport Brisolt.Onboarding\n"
                        "Window { width: 1100; height: 760; visible: true; minimumHeight: flow.minimumContentHeight;"
                        "  onMinimumHeightChanged: if (height < minimumHeight) height = minimumHeight;"
                        "  OnboardingFlow { id: flow; anchors.fill: parent } }");
        if (engine.rootObjects().size() != 1)
            return nullptr;
        return qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    }

    template<class T>
    static T *modelOf(QObject *flowItem, const char *page)
    {
        QObject *pageItem = flowItem->findChild<QObject *>(page);
        if (!pageItem)
            return nullptr;
        return pageItem->findChild<T *>();
    }

private Q_SLOTS:
    // Where the desktop's tool cannot save into the watched folder, the
    // preferences step names the ways in that do and that this desktop has:
    // the library window's capture button and keys, and the tray's commands
    // only while a tray is there.
    void preferencesNameOnlyControlsThatExist_data()
    {
        QTest::addColumn<bool>("trayShown");
        QTest::newRow("no tray") << false;
        QTest::newRow("a tray") << true;
    }

    void preferencesNameOnlyControlsThatExist()
    {
        QFETCH(bool, trayShown);
        auto desktop = std::make_unique<FakeScreenshotSettings>(UserDefaults::standard());
        desktop->pointsTool = false;
        DesktopScreenshotTool::setSettings(std::move(desktop));
        test::FakeTrayHost tray;
        tray.available = trayShown;
        TrayHost::setShared(&tray);
        {
            QQmlApplicationEngine engine;
            QQuickWindow *window = loadFlow(engine);
            QVERIFY(window);
            QObject *flowItem = window->findChild<QObject *>("onboardingFlow");
            auto *flow = flowItem->findChild<OnboardingFlow *>();
            while (flow->step() < 2)
                flow->advance();
            QQuickItem *page = nullptr;
            QTRY_VERIFY((page = qobject_cast<QQuickItem *>(flowItem->findChild<QObject *>("preferencesPage"))));
            const auto notice = [page]() -> QString {
                auto *text = page->findChild<QQuickItem *>(QStringLiteral("locationNotice"));
                return text && visibleTexts(text).size() == 1 ? visibleTexts(text).first() : QString();
            };
            QTRY_VERIFY(!notice().isEmpty());
            const QString drawn = notice();
            QVERIFY2(drawn.contains(QStringLiteral("the \u201CTake a screenshot\u201D button in the library window\u2019s toolbar")),
                     qPrintable(drawn));
            QVERIFY2(drawn.contains(QStringLiteral("Ctrl+Shift+4 (selection), Ctrl+Shift+5 (window) and Ctrl+Shift+3 (full screen)")),
                     qPrintable(drawn));
            QCOMPARE(drawn.contains(QStringLiteral("tray")), trayShown);
            shoot(window, trayShown ? "3-screenshot-preferences-no-folder-tray" : "3-screenshot-preferences-no-folder");
            if (!trayShown) {
                // A tray that starts late is named from then on.
                tray.available = true;
                Q_EMIT tray.mayHaveChanged();
                QTRY_VERIFY(notice().contains(QStringLiteral("Brisolt\u2019s tray icon")));
            }
            // One that goes away is not named any more.
            tray.available = false;
            Q_EMIT tray.mayHaveChanged();
            QTRY_VERIFY(!notice().contains(QStringLiteral("tray")));
            QVERIFY(notice().contains(QStringLiteral("Take a screenshot")));
        }
        TrayHost::setShared(nullptr);
        DesktopScreenshotTool::setSettings(nullptr);
    }

    // The last step shows the desktop's screenshot key only where that key
    // saves into the watched folder; elsewhere it offers the program's own
    // capture command, which does.
    void tryItOffersWhatSavesIntoTheFolder_data()
    {
        QTest::addColumn<bool>("keySaves");
        QTest::newRow("the key saves there") << true;
        QTest::newRow("the key saves elsewhere") << false;
    }

    void tryItOffersWhatSavesIntoTheFolder()
    {
        QFETCH(bool, keySaves);
        auto desktop = std::make_unique<FakeScreenshotSettings>(UserDefaults::standard());
        desktop->pointsTool = keySaves;
        DesktopScreenshotTool::setSettings(std::move(desktop));
        QQmlApplicationEngine engine;
        QQuickWindow *window = loadFlow(engine);
        QVERIFY(window);
        QObject *flowItem = window->findChild<QObject *>("onboardingFlow");
        auto *flow = flowItem->findChild<OnboardingFlow *>();
        while (flow->step() < 4)
            flow->advance();
        QTRY_VERIFY(modelOf<TryItStep>(flowItem, "tryItPage"));
        auto *page = qobject_cast<QQuickItem *>(flowItem->findChild<QObject *>("tryItPage"));
        QTRY_VERIFY(visibleTexts(page).contains(QStringLiteral("then drag a box around it")));
        const QStringList texts = visibleTexts(page);
        QCOMPARE(texts.contains(QStringLiteral("PrtSc")), keySaves);
        QCOMPARE(texts.contains(QStringLiteral("Capture selection")), !keySaves);
        if (!keySaves) {
            shoot(window, "5-try-it-capture-command");
            // The button reaches the program's capture command, which wants
            // the watched folder that this run of the flow never set.
            test::RecordingLogSink log;
            press(page->findChild<QObject *>("captureSelectionButton"));
            QVERIFY(log.contains(QStringLiteral("ScreenshotTrigger: no watched folder set")));
        }
        QVERIFY(!PreferencesService::shared().hasCompletedOnboarding());
        DesktopScreenshotTool::setSettings(nullptr);
    }

    // Dragging the flow's background moves the window; a tap, as a touchpad
    // gives, is only a click, and the pointer moving on after it moves nothing.
    void onlyADragOnTheBackgroundMovesTheWindow()
    {
        DesktopScreenshotTool::setSettings(std::make_unique<FakeScreenshotSettings>(UserDefaults::standard()));
        {
            QQmlApplicationEngine engine;
            QQuickWindow *window = loadFlow(engine);
            QVERIFY(window);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            auto *chrome = window->findChild<WindowConfigurator *>();
            QVERIFY(chrome);
            QTRY_VERIFY(chrome->coordinator().isMovableByWindowBackground());
            QSignalSpy moves(chrome, &WindowConfigurator::moveStarted);
            // Beside the panel, on the flow's background.
            const QPoint corner(20, 20);
            const int distance = QGuiApplication::styleHints()->startDragDistance();

            QTest::mousePress(window, Qt::LeftButton, {}, corner);
            QTest::mouseRelease(window, Qt::LeftButton, {}, corner);
            QTest::mouseMove(window, corner + QPoint(6 * distance, 4 * distance));
            QCOMPARE(moves.count(), 0);

            // A press that stays within the drag distance is still a click.
            QTest::mousePress(window, Qt::LeftButton, {}, corner);
            QTest::mouseMove(window, corner + QPoint(distance / 2, 0));
            QCOMPARE(moves.count(), 0);
            // Past it, the window follows the pointer, asked once.
            QTest::mouseMove(window, corner + QPoint(2 * distance, distance));
            QCOMPARE(moves.count(), 1);
            QTest::mouseMove(window, corner + QPoint(4 * distance, distance));
            QTest::mouseRelease(window, Qt::LeftButton, {}, corner + QPoint(4 * distance, distance));
            QCOMPARE(moves.count(), 1);
        }
        DesktopScreenshotTool::setSettings(nullptr);
    }

    void walksThroughAllFiveSteps()
    {
        DesktopScreenshotTool::setSettings(std::make_unique<FakeScreenshotSettings>(UserDefaults::standard()));
        PreferencesService &prefs = PreferencesService::shared();
        QVERIFY(!prefs.hasCompletedOnboarding());

        QQmlApplicationEngine engine;
        QList<QQmlError> warnings;
        connect(&engine, &QQmlEngine::warnings, this, [&](const QList<QQmlError> &list) { warnings += list; });
        QQuickWindow *window = loadFlow(engine);
        QVERIFY(window);
        QObject *flowItem = window->findChild<QObject *>("onboardingFlow");
        QVERIFY(flowItem);
        auto *flow = flowItem->findChild<OnboardingFlow *>();
        QVERIFY(flow);
        QVERIFY(flow->startedAtMs().has_value());
        QObject *dots = flowItem->findChild<QObject *>("progressDots");
        shoot(window, "1-welcome");

        press(flowItem->findChild<QObject *>("welcomePage")->findChild<QObject *>("signInButton"));
        QCOMPARE(flow->step(), 1);
        QTRY_VERIFY(flowItem->findChild<QObject *>("howItWorksPage"));
        QCOMPARE(dots->property("active").toInt(), 1);
        shoot(window, "2-how-it-works");

        press(flowItem->findChild<QObject *>("howItWorksPage")->findChild<QObject *>("gotItButton"));
        QTRY_VERIFY(flowItem->findChild<QObject *>("preferencesPage"));
        shoot(window, "3-screenshot-preferences");
        press(flowItem->findChild<QObject *>("preferencesPage")->findChild<QObject *>("continueButton"));
        QTRY_COMPARE(flow->step(), 3);
        const QString folder = env.home() + QStringLiteral("/Brisolt");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(prefs.watchedFolder(), QUrl::fromLocalFile(folder));

        QTRY_VERIFY(modelOf<CapsulesStep>(flowItem, "capsulesPage"));
        auto *capsules = modelOf<CapsulesStep>(flowItem, "capsulesPage");
        shoot(window, "4-capsule-categories");
        capsules->selectCategory(QStringLiteral("design"));
        QTRY_VERIFY(flowItem->findChild<QObject *>("capsulesPage")->findChild<QObject *>("createButton"));

        // The composer opens for the chosen category, and leaving it comes back to the templates.
        capsules->openComposer();
        QTRY_VERIFY(flowItem->findChild<QObject *>("capsuleComposer"));
        auto *composer = flowItem->findChild<QObject *>("capsuleComposer")->property("viewModel").value<QObject *>();
        QVERIFY(composer);
        QCOMPARE(composer->property("categoryName").toString(), capsules->composerCategoryName());
        QVERIFY(!capsules->composerCategoryName().isEmpty());
        // The composer's panel is the tallest: the window grows so that the
        // panel and the dots under it stay whole.
        QTRY_VERIFY(window->height() > 760);
        QTRY_VERIFY(dots->property("y").toReal() - flowItem->property("dotsGap").toReal() - flowItem->property("panelHeight").toReal()
                    >= 0);
        QVERIFY(dots->property("y").toReal() + flowItem->property("dotsHeight").toReal() <= window->height());
        shoot(window, "4-capsule-composer");
        QVERIFY(QMetaObject::invokeMethod(composer, "cancel"));
        QTRY_VERIFY(!flowItem->findChild<QObject *>("capsuleComposer"));
        QTRY_VERIFY(flowItem->findChild<QObject *>("capsulesPage")->findChild<QObject *>("createButton"));
        QVERIFY(prefs.capsules().isEmpty());
        capsules->togglePick(QStringLiteral("design.websites-landing"));
        shoot(window, "4-capsule-templates");
        press(flowItem->findChild<QObject *>("capsulesPage")->findChild<QObject *>("createButton"));
        QCOMPARE(flow->step(), 4);
        QCOMPARE(prefs.capsules().size(), 1);

        QTRY_VERIFY(modelOf<TryItStep>(flowItem, "tryItPage"));
        auto *tryIt = modelOf<TryItStep>(flowItem, "tryItPage");
        QVERIFY(!tryIt->celebrating());
        shoot(window, "5-try-it");
        // What the capture pipeline does with a new file in the watched folder.
        QImage capture(1440, 900, QImage::Format_RGB32);
        capture.fill(QColor(0x4a, 0x7b, 0xd0));
        QVERIFY(capture.save(folder + QStringLiteral("/Screenshot.png")));
        Library::context().insert(new Screenshot(QUrl::fromLocalFile(folder + QStringLiteral("/Screenshot.png")), Date::now()));
        QVERIFY(Library::context().save());
        QTRY_VERIFY(tryIt->celebrating());
        shoot(window, "5-try-it-done");
        QObject *finish = flowItem->findChild<QObject *>("tryItPage")->findChild<QObject *>("finishButton");
        QCOMPARE(finish->property("text").toString(), QStringLiteral("Open library"));
        press(finish);
        QVERIFY(prefs.hasCompletedOnboarding());
        QVERIFY(UserDefaults::standard().contains(OnboardingFlow::kCompletedAtKey));

        for (const QQmlError &w : warnings)
            qWarning() << w.toString();
        QVERIFY(warnings.isEmpty());
        DesktopScreenshotTool::setSettings(nullptr);
    }
};

QTEST_MAIN(TestOnboardingViews)
#include "tst_OnboardingViews.moc"
