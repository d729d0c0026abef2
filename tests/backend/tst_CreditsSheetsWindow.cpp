/*
 * Loads the credits gallery QML into a real window, with the sheets object from a fresh
 * CreditsViewsFixture, and drives it with keys and mouse clicks. init builds the fixture, QML
 * engine, page and window for each test; cleanup removes them in the reverse order. Helpers find
 * items by objectName across the item tree, read a sheet's "opened" property, map clicks into
 * scene coordinates, and grab the window. Screenshots are written only when BRISOLT_GALLERY_OUT is
 * set.
 */
#include "CreditsViewsFixture.h"
#include "GalleryShots.h"
#include "app/PreferencesService.h"
#include "design/Theme.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_BackendPlugin)

using namespace brisolt;
using Phase = TopUpService::Phase;

namespace {

// Depth-first search that checks the root itself first and returns the first match, or null.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    return nullptr;
}

} // namespace

// The credits sheets and banners in a real window: keys, hit areas, and a
// picture of each in both schemes (BRISOLT_GALLERY_OUT=<prefix> saves them).
class TestCreditsSheetsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<test::CreditsViewsFixture> f;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *page = nullptr;

    // Aborts the run when the name is missing, so callers never get a null item.
    QQuickItem *item(const char *name) const
    {
        QQuickItem *found = findItem(window->contentItem(), QLatin1String(name));
        if (!found)
            qFatal("no item %s", name);
        return found;
    }
    // Sheets are looked up among the page's QObject children and judged by their "opened"
    // property; a missing sheet counts as closed.
    bool sheetVisible(const char *name) const
    {
        QObject *sheet = page->findChild<QObject *>(QLatin1String(name));
        return sheet && sheet->property("opened").toBool();
    }
    // The point is in the target's own coordinates and is mapped to the scene before clicking.
    void click(QQuickItem *target, QPointF at) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, target->mapToScene(at).toPoint()); }
    void key(Qt::Key k) { QTest::keyClick(window.get(), k); }
    // Once the scheme's transitions and a sheet's entrance have ended, unless
    // the picture is of something under way.
    void save(const QString &what, bool settled = true)
    {
        // The wait for transitions to settle happens only when a picture is actually saved and
        // settled is requested; the grab itself always happens and must not be null.
        const QByteArray out = qgetenv("BRISOLT_GALLERY_OUT");
        if (settled && !out.isEmpty())
            test::waitUntilSettled(window.get());
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        if (!out.isEmpty())
            shot.save(QString::fromLocal8Bit(out) + QLatin1Char('-') + what + QLatin1Char('-')
                      + (Theme::shared().isDark() ? "dark" : "light") + ".png");
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<test::CreditsViewsFixture>();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get(), QUrl::fromLocalFile(QStringLiteral(BRISOLT_CREDITS_GALLERY_QML)));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The page receives the fixture's sheets object, so it must be deleted before the fixture.
        page = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("sheets"), QVariant::fromValue<QObject *>(f->sheets.get())}}));
        QVERIFY(page);
        window = std::make_unique<QQuickWindow>();
        window->resize(int(page->width()), int(page->height()));
        page->setParentItem(window->contentItem());
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Teardown runs page, then window, then engine, then fixture: each is removed before the
    // object it depends on.
    void cleanup()
    {
        delete page;
        page = nullptr;
        window.reset();
        engine.reset();
        f.reset();
    }

    // Escape clears the modal flag at once, before the sheet animates closed. Return instead opens
    // the explainer tagged ZeroModal. A second Return shows the busy label, opens the checkout URL
    // and closes the explainer.
    void returnAndEscapeOnTheOutOfCreditsSheet()
    {
        f->ui.setShowOutOfCreditsModal(true);
        QTRY_VERIFY(sheetVisible("outOfCreditsSheet"));
        key(Qt::Key_Escape);
        QVERIFY(!f->ui.showOutOfCreditsModal());
        QTRY_VERIFY(!sheetVisible("outOfCreditsSheet"));

        f->ui.setShowOutOfCreditsModal(true);
        QTRY_VERIFY(sheetVisible("outOfCreditsSheet"));
        key(Qt::Key_Return);
        QVERIFY(!f->ui.showOutOfCreditsModal());
        QTRY_VERIFY(sheetVisible("topUpExplainerSheet"));
        QCOMPARE(f->sheets->explainer()->source(), TopUpSource::ZeroModal);

        // Return on the explainer starts the checkout and shows it is busy.
        QQuickItem *label = item("explainerTopUpLabel");
        QCOMPARE(label->property("text").toString(), QStringLiteral("Top up £10"));
        key(Qt::Key_Return);
        QCOMPARE(label->property("text").toString(), QStringLiteral("Opening checkout…"));
        QTRY_VERIFY(!sheetVisible("topUpExplainerSheet"));
        QCOMPARE(f->desktop.openedUrls, QList<QUrl>{QUrl("https://pay.example/c/7")});
        QCOMPARE(f->recorded.first("topup.initiated").value("source").toString(), "zero_modal");
    }

    // Escape closes the explainer without starting a checkout.
    void escapeOnTheExplainerCloses()
    {
        f->ui.openTopUpExplainer(TopUpSource::Settings);
        QTRY_VERIFY(sheetVisible("topUpExplainerSheet"));
        key(Qt::Key_Escape);
        QVERIFY(!f->ui.showTopUpExplainer());
        QTRY_VERIFY(!sheetVisible("topUpExplainerSheet"));
        QVERIFY(f->desktop.openedUrls.isEmpty());
    }

    // Clicks near the corners of the close buttons must still register, and each click is counted
    // exactly once.
    void bannerButtonsReportOnce()
    {
        // The corner of the close button's square, away from the glyph, counts.
        QQuickItem *aiClose = item("aiUnavailableDismiss");
        QCOMPARE(aiClose->width(), 22.0);
        click(aiClose, {1.5, 1.5});
        QCOMPARE(page->property("aiDismissals").toInt(), 1);

        QQuickItem *close = item("lowBalanceDismiss");
        click(close, {20.5, 20.5});
        QCOMPARE(page->property("lowBalanceDismissals").toInt(), 1);
        QQuickItem *topUp = item("lowBalanceTopUp");
        click(topUp, {topUp->width() / 2, topUp->height() / 2});
        QCOMPARE(page->property("topUpClicks").toInt(), 1);

        // Close button on the trailing edge, hairline on the bottom edge.
        QQuickItem *banner = item("aiBanner");
        const QPointF closeRight = aiClose->mapToItem(banner, QPointF(aiClose->width(), 0));
        // The close button's right edge sits 16 units inside the banner's trailing edge.
        QCOMPARE(closeRight.x(), banner->width() - 16);
        QCOMPARE(item("creditsLine")->property("text").toString(), QStringLiteral("1 credit remaining"));
    }

    void looksInBothSchemes_data()
    {
        QTest::addColumn<int>("appearance");
        QTest::newRow("light") << int(PreferencesService::Appearance::Light);
        QTest::newRow("dark") << int(PreferencesService::Appearance::Dark);
    }

    // Captures the banners, the out-of-credits sheet and the explainer in the given scheme. It
    // then makes checkout fail with 503 so the explainer is captured mid-attempt, and checks that
    // after the failure the sheet stays open with its label restored.
    void looksInBothSchemes()
    {
        QFETCH(int, appearance);
        PreferencesService::shared().setAppearance(PreferencesService::Appearance(appearance));
        save("banners");

        f->ui.setShowOutOfCreditsModal(true);
        QTRY_VERIFY(sheetVisible("outOfCreditsSheet"));
        save("out-of-credits");
        f->sheets->dismissOutOfCredits();

        f->ui.openTopUpExplainer(TopUpSource::Settings);
        QTRY_VERIFY(sheetVisible("topUpExplainerSheet"));
        save("explainer");
        // A checkout that cannot start leaves it busy for a while: stall the backend.
        f->peer.respond("/checkout/session", 503, "down");
        f->sheets->explainer()->beginTopUp();
        save("explainer-opening", false);
        QTRY_COMPARE(f->topUp->phase(), Phase::failed);
        QVERIFY(sheetVisible("topUpExplainerSheet"));
        QCOMPARE(item("explainerTopUpLabel")->property("text").toString(), QStringLiteral("Top up £10"));
        PreferencesService::shared().setAppearance(PreferencesService::Appearance::Dark);
    }
};

// QTEST_MAIN creates a GUI application, which the window and input events need.
QTEST_MAIN(TestCreditsSheetsWindow)
#include "tst_CreditsSheetsWindow.moc"
