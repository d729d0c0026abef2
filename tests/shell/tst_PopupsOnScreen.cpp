#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "backend/TopUpUIState.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "library/LibraryViewModel.h"
#include "onboarding/CapsulesStep.h"
#include "onboarding/OnboardingFlow.h"
#include "window/SidebarCoordinator.h"
#include "window/SidebarEditor.h"

#include "GalleryShots.h"
#include "OwnDisplay.h"
#include "QuickItems.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWheelEvent>
#include <QtTest>

#include <cstdio>

using namespace brisolt;
using test::drawnItem;
using test::findByProperty;
using test::findPopup;
using test::findShownItem;
using test::sceneRect;

namespace {

// Forty characters each, as users name things.
const QString longCapsule = QStringLiteral("A capsule with a rather long name indeed");
const QString longFolder = QStringLiteral("A folder with a rather long name, indeed");
const QString longFile = QStringLiteral("A screenshot with a rather long name.png");

// Qt Quick's word for an item whose layout sets off its own layout again,
// frame after frame.
const QString polishLoop = QStringLiteral("polish()");

// Such a loop keeps the GUI thread in Qt Quick's polish pass for good, so no
// check of the test would run again: the first word of it ends the test.
QtMessageHandler g_recorder = nullptr;
void endOnPolishLoop(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_recorder)
        g_recorder(type, context, message);
    if (message.contains(polishLoop)) {
        std::fprintf(stderr, "FAIL!  : a popup lays itself out in a loop: %s\n", qPrintable(message));
        std::_Exit(1);
    }
}

// Records the log and watches it for a layout loop.
struct WatchedLog : test::RecordingLogSink {
    WatchedLog() { g_recorder = qInstallMessageHandler(endOnPolishLoop); }
    ~WatchedLog() { qInstallMessageHandler(g_recorder); }
};

QQuickWindow *cardWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->title() == QStringLiteral("Brisolt capture") && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

void click(QQuickWindow *window, QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(window, button, {}, sceneRect(item).center().toPoint());
}

QString describe(const QRectF &rect)
{
    return QStringLiteral("(%1, %2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The window with its frame (title bar and borders, once the window manager
// has drawn them) lies in the screen's free area.
bool frameOnScreen(const QWindow *window)
{
    const bool framed = window->flags().testFlag(Qt::FramelessWindowHint) || !window->frameMargins().isNull();
    return framed && window->screen()->availableGeometry().contains(window->frameGeometry());
}

QString frameAndScreen(const QWindow *window)
{
    return describe(window->frameGeometry()) + " in the screen's " + describe(window->screen()->availableGeometry());
}

bool insideWindow(const QQuickWindow *window, const QQuickItem *item)
{
    return item && QRectF(0, 0, window->width(), window->height()).contains(sceneRect(item));
}

QQuickWindow *shownWindow(const QString &name)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == name && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

// One notch of the wheel over `at`. A flickable scrolls by the time between
// notches, as a hand turns the wheel.
void turnWheel(QQuickWindow *window, QPointF at, int notches)
{
    static ulong timestamp = 1000;
    timestamp += 100;
    QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    wheel.setTimestamp(timestamp);
    QGuiApplication::sendEvent(window, &wheel);
}

// Turns the wheel over `at` in the window until the flickable that holds
// `item` scrolls no further.
void scrollToEnd(QQuickWindow *window, QQuickItem *item, QPointF at)
{
    QQuickItem *flickable = item->parentItem();
    while (flickable && !flickable->inherits("QQuickFlickable"))
        flickable = flickable->parentItem();
    for (int turn = 0; flickable && turn < 200; ++turn) {
        const qreal before = flickable->property("contentY").toReal();
        turnWheel(window, at, -120);
        if (!QTest::qWaitFor([&] { return flickable->property("contentY").toReal() != before; }, 1000))
            return;
    }
}

// Turns the wheel over `at` in the window, as a user scrolls, until `item`
// shows whole inside the flickable that holds it and inside the window;
// false if the wheel cannot bring it there.
bool scrollIntoView(QQuickWindow *window, QQuickItem *item, QPointF at)
{
    QQuickItem *flickable = item->parentItem();
    while (flickable && !flickable->inherits("QQuickFlickable"))
        flickable = flickable->parentItem();
    if (!flickable)
        return false;
    for (int turn = 0; turn < 200; ++turn) {
        const QRectF view = sceneRect(flickable);
        if (view.contains(sceneRect(item)) && insideWindow(window, item))
            return true;
        const int notches = sceneRect(item).bottom() > view.bottom() ? -120 : 120;
        const qreal before = flickable->property("contentY").toReal();
        turnWheel(window, at, notches);
        if (!QTest::qWaitFor([&] { return flickable->property("contentY").toReal() != before; }, 2000))
            return false;
    }
    return false;
}

} // namespace

// Every popover and menu of the program's windows, with the long names users
// give, opened as a user opens them in windows of their real size on a real
// X server: each opens at once beside its button and inside its window, the
// window inside the screen, and nothing lays itself out in a loop.
class TestPopupsOnScreen : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    QProcess windowManager;

    Screenshot *addShot(const QString &name, QColor color)
    {
        const QString file = env.path(name);
        QImage image(1440, 900, QImage::Format_RGB32);
        image.fill(color);
        image.save(file);
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        Library::context().insert(shot);
        return shot;
    }

    // The popup opened, shows whole inside its window (and so on the
    // screen) and sits beside `button` (or at a point clicked); nothing in
    // it lays itself out in a loop.
    static void checkOpen(QQuickWindow *window, QObject *popup, const std::function<QRectF()> &button, const test::RecordingLogSink &log)
    {
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *drawn = drawnItem(popup);
        QVERIFY(drawn && drawn->isVisible());
        // A layout that sets itself off again says so at every frame.
        for (int frame = 0; frame < 3; ++frame)
            QVERIFY(test::frameDrawnWithin(window, 10000, [window] { window->update(); }));
        QCOMPARE(log.count(polishLoop), 0);
        QVERIFY(popup->property("visible").toBool());
        QCOMPARE(popup->property("opacity").toReal(), 1.0);

        const QRectF inWindow(0, 0, window->width(), window->height());
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY2(screen.contains(window->geometry()),
                 qPrintable(describe(window->geometry()) + " outside the screen's " + describe(screen)));
        // Beside its button (over or under it, overlapping it sideways) and
        // inside the window; polled, as it follows a button that slides in.
        const auto placed = [&] {
            const QRectF rect = sceneRect(drawn);
            const QRectF at = button();
            const qreal gap = std::min(std::abs(rect.top() - at.bottom()), std::abs(at.top() - rect.bottom()));
            return inWindow.contains(rect) && rect.left() <= at.right() && rect.right() >= at.left() && gap <= 12;
        };
        QTRY_VERIFY2(placed(),
                     qPrintable(describe(sceneRect(drawn)) + " in " + describe(inWindow) + ", its button at " + describe(button())));
    }

    static void close(QObject *popup)
    {
        QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(!popup->property("visible").toBool());
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::startWindowManager(windowManager);
        QVERIFY2(windowManager.waitForStarted(), "openbox comes with the set-up (tools/debian-packages.txt)");
        QTRY_VERIFY_WITH_TIMEOUT(test::windowManagerRunning(), 20000);
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHasCompletedOnboarding(true);
        const Capsule capsule{QUuid::createUuid(), longCapsule, {}, {}, Date{0}, {}, false};
        prefs.setCapsules({capsule, Capsule{QUuid::createUuid(), QStringLiteral("Home"), {}, {}, Date{0}, {}, false}});
        prefs.setFolders(
            {Folder{QUuid::createUuid(), longFolder, Date{0}}, Folder{QUuid::createUuid(), QStringLiteral("Receipts"), Date{0}}});
        // The card stays up as long as it may on its own.
        prefs.setHudAutoInboxSeconds(20);
    }

    void cleanupTestCase()
    {
        windowManager.terminate();
        windowManager.waitForFinished();
    }

    // The card's folder popover and "More actions" menu, in the card's own
    // small window at the screen's bottom-right corner; and the card itself
    // inside the screen however far the stack's tuning fans it out.
    void cardPopupsStayBesideTheirButtonsOnScreen_data()
    {
        QTest::addColumn<double>("offsetX");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QString>("picture"); // for ./dev gallery
        QTest::newRow("as shipped") << -8.0 << -1.8 << QStringLiteral("card");
        QTest::newRow("the most the sliders allow") << -30.0 << -10.0 << QStringLiteral("card-widest");
    }

    void cardPopupsStayBesideTheirButtonsOnScreen()
    {
        QFETCH(double, offsetX);
        QFETCH(double, rotation);
        QFETCH(QString, picture);
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHudStackOffsetXPerDepth(offsetX);
        prefs.setHudStackRotationPerDepth(rotation);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QVERIFY(QTest::qWaitForWindowExposed(program.window("library")));
        WatchedLog log;

        QList<Screenshot *> shots{addShot(longFile, QColor(40, 120, 200)), addShot(QStringLiteral("b.png"), Qt::darkCyan),
                                  addShot(QStringLiteral("c.png"), Qt::darkGreen)};
        QVERIFY(Library::context().save());
        CaptureHUDController &hud = CaptureHUDController::shared();
        for (Screenshot *shot : shots)
            hud.enqueue(shot);
        QPointer<QQuickWindow> card;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardWindow()), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QQuickItem *root = card->contentItem();
        QTRY_VERIFY(findShownItem(root, QStringLiteral("captureCard2")));
        // Once it has come in: a user clicks what stands still.
        QVERIFY(test::waitUntilSettled(card, 300));
        QVERIFY(findByProperty(root, "label", longCapsule));

        // The window, margins and all, lies inside the screen's free area.
        const QRect screen = card->screen()->availableGeometry();
        QVERIFY2(screen.contains(card->geometry()), qPrintable(describe(card->geometry()) + " outside " + describe(screen)));

        // Clicked as a user does, the popover opens over the card.
        QQuickItem *folderButton = findShownItem(root, QStringLiteral("folderButton"));
        QVERIFY(folderButton);
        click(card, folderButton);
        QObject *picker = findPopup(root, QStringLiteral("folderPicker"));
        checkOpen(
            card, picker, [folderButton] { return sceneRect(folderButton); }, log);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *row = findByProperty(drawnItem(picker), "text", longFolder);
        QVERIFY(row);
        QVERIFY2(row->property("truncated").toBool() || row->width() >= row->property("implicitWidth").toReal(),
                 "a long name is cut short with an ellipsis");
        QVERIFY(hud.view()->popoverOpen());
        test::saveGalleryShots(card, picture + QStringLiteral("-folders"), [] {});
        close(picker);

        QQuickItem *moreButton = findShownItem(root, QStringLiteral("moreButton"));
        QVERIFY(moreButton);
        click(card, moreButton);
        QObject *menu = findPopup(root, QStringLiteral("moreMenu"));
        checkOpen(
            card, menu, [moreButton] { return sceneRect(moreButton); }, log);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(findByProperty(drawnItem(menu), "text", QStringLiteral("Reveal in file manager")));
        test::saveGalleryShots(card, picture + QStringLiteral("-menu"), [] {});
        close(menu);
        QCOMPARE(log.count(polishLoop), 0);

        QVERIFY(card);
        hud.shutDown();
        QTRY_VERIFY(!cardWindow());
    }

    // A card whose route ran out of credits: the sheet that says so opens
    // in the library window clear of the card, which floats above every
    // window and would hide part of it ("Top up £10").
    void outOfCreditsOpensClearOfTheCard()
    {
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *library = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(library));
        QTRY_VERIFY2(frameOnScreen(library), qPrintable(frameAndScreen(library)));
        Screenshot *shot = addShot(QStringLiteral("credits.png"), QColor(200, 80, 40));
        QVERIFY(Library::context().save());
        CaptureHUDController &hud = CaptureHUDController::shared();
        hud.enqueue(shot);
        QPointer<QQuickWindow> card;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardWindow()), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QVERIFY(test::waitUntilSettled(card, 300));
        QQuickItem *front = findShownItem(card->contentItem(), QStringLiteral("captureCard0"));
        QVERIFY(front);
        const QRectF cardOnScreen(front->mapToGlobal(QPointF(0, 0)), front->size());

        TopUpUIState::shared().setShowOutOfCreditsModal(true);
        QObject *sheet = library->findChild<QObject *>(QStringLiteral("outOfCreditsSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QQuickItem *drawn = drawnItem(sheet);
        QVERIFY(drawn);
        const auto sheetOnScreen = [drawn] { return QRectF(drawn->mapToGlobal(QPointF(0, 0)), drawn->size()); };
        QTRY_VERIFY2(!sheetOnScreen().intersects(cardOnScreen),
                     qPrintable(describe(sheetOnScreen()) + " under the card at " + describe(cardOnScreen)));
        QVERIFY2(insideWindow(library, drawn), qPrintable(describe(sceneRect(drawn))));
        QQuickItem *topUp = findShownItem(drawn, QStringLiteral("outOfCreditsTopUp"));
        QVERIFY(topUp && insideWindow(library, topUp));
        test::saveGalleryShots(library, QStringLiteral("out-of-credits-with-card"), [] {});

        TopUpUIState::shared().setShowOutOfCreditsModal(false);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        hud.shutDown();
        QTRY_VERIFY(!cardWindow());
    }

    // The library window at its smallest: its heading and the search
    // field's prompt whole, and its menus over long names inside it.
    void libraryMenusStayInsideTheSmallestWindow()
    {
        PreferencesService &prefs = PreferencesService::shared();
        Screenshot *shot = addShot(QStringLiteral("tile.png"), Qt::darkYellow);
        shot->setCapsuleID(prefs.capsules().first().id);
        QVERIFY(Library::context().save());
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *window = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->resize(window->minimumSize());
        QTRY_COMPARE(window->contentItem()->size(), QSizeF(960, 620));
        WatchedLog log;
        QQuickItem *root = window->contentItem();

        SidebarCoordinator::shared().setSelection(SidebarSelection::all());
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = findShownItem(root, QStringLiteral("navigationTitle"))));
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("All Screenshots"));
        QVERIFY2(!title->property("truncated").toBool(), "the heading shows whole");
        // The search field's prompt, whole: in its short form here, in full
        // once the window is wider.
        QQuickItem *search = findShownItem(root, QStringLiteral("searchField"));
        QVERIFY(search);
        const auto promptShows = [search](const QString &text) {
            QQuickItem *prompt = findByProperty(search, "text", text);
            return prompt && !prompt->property("truncated").toBool();
        };
        QTRY_VERIFY2(promptShows(QStringLiteral("Describe a screenshot")), "the short prompt shows whole");
        window->resize(1280, 800);
        QTRY_VERIFY2(promptShows(QStringLiteral("Describe what you're looking for")), "the prompt shows whole");
        QVERIFY(!title->property("truncated").toBool());
        window->resize(window->minimumSize());
        QTRY_COMPARE(window->contentItem()->size(), QSizeF(960, 620));
        QTRY_VERIFY(promptShows(QStringLiteral("Describe a screenshot")));
        QVERIFY(!title->property("truncated").toBool());

        // A capsule's row: right-clicked, its menu opens at the pointer.
        QQuickItem *capsuleRow = findByProperty(root, "title", longCapsule);
        QVERIFY(capsuleRow);
        const QPointF clicked = sceneRect(capsuleRow).center();
        click(window, capsuleRow, Qt::RightButton);
        QObject *rowMenu = window->findChild<QObject *>(QStringLiteral("rowMenu"));
        checkOpen(
            window, rowMenu, [clicked] { return QRectF(clicked, QSizeF(1, 1)); }, log);
        if (QTest::currentTestFailed())
            return;
        close(rowMenu);

        // The move menus list every capsule and folder by name. A tile's
        // shows while the pointer is over it.
        QQuickItem *view = findShownItem(root, QStringLiteral("libraryView"));
        QVERIFY(view);
        auto *grid = view->property("viewModel").value<LibraryViewModel *>();
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(test::showsTiles(*grid, 1), 20000);
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findShownItem(root, QStringLiteral("thumbnailView"))));
        QTest::mouseMove(window, sceneRect(tile).center().toPoint());
        QQuickItem *tileMove = nullptr;
        QTRY_VERIFY((tileMove = findShownItem(root, QStringLiteral("tileMoveButton"))));
        QTest::mouseMove(window, sceneRect(tileMove).center().toPoint());
        click(window, tileMove);
        QObject *tileMenu = findPopup(root, QStringLiteral("tileMoveMenu"));
        checkOpen(
            window, tileMenu, [tileMove] { return sceneRect(tileMove); }, log);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(findByProperty(drawnItem(tileMenu), "text", longFolder));
        close(tileMenu);

        grid->picking()->toggleSelection(shot->id().toString(QUuid::WithoutBraces).toUpper());
        QQuickItem *bulkMove = window->findChild<QQuickItem *>(QStringLiteral("bulkMoveButton"));
        QVERIFY(bulkMove);
        QTRY_VERIFY(bulkMove->isVisible());
        QMetaObject::invokeMethod(bulkMove, "clicked");
        QObject *bulkMenu = window->findChild<QObject *>(QStringLiteral("bulkMoveMenu"));
        checkOpen(
            window, bulkMenu, [bulkMove] { return sceneRect(bulkMove); }, log);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(findByProperty(drawnItem(bulkMenu), "text", longCapsule));
        test::saveGalleryShots(window, QStringLiteral("library-960-move-menu"), [] {});
        close(bulkMenu);
        QCOMPARE(log.count(polishLoop), 0);
    }

    // Every window of the program as a new user meets them on this screen,
    // in the order they come: each opens inside the screen's free area with
    // its frame, and what a user must reach can be reached, scrolling where
    // the window is lower than its content.
    void everyWindowOpensInsideTheScreen()
    {
        PreferencesService &prefs = PreferencesService::shared();
        Screenshot *shot = addShot(QStringLiteral("detail.png"), Qt::darkMagenta);
        shot->setCapsuleID(prefs.capsules().first().id);
        QVERIFY(Library::context().save());
        prefs.setHasCompletedOnboarding(false);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *window = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QString screen = QStringLiteral("%1x%2").arg(window->screen()->geometry().width()).arg(window->screen()->geometry().height());
        QQuickItem *root = window->contentItem();

        // The first run, frameless; its tallest step (the capsules step with
        // the composer open) scrolls down to its progress dots.
        QTRY_VERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        QTRY_VERIFY2(frameOnScreen(window), qPrintable(frameAndScreen(window)));
        auto *flow = window->findChild<OnboardingFlow *>();
        QVERIFY(flow);
        while (flow->step() < 3)
            flow->advance();
        CapsulesStep *capsules = nullptr;
        QTRY_VERIFY((capsules = window->findChild<CapsulesStep *>()));
        capsules->openComposer();
        QTRY_VERIFY(findShownItem(root, QStringLiteral("capsuleComposer")));
        QTRY_VERIFY2(frameOnScreen(window), qPrintable(frameAndScreen(window)));
        QQuickItem *dots = findShownItem(root, QStringLiteral("progressDots"));
        QVERIFY(dots);
        // Once the panel has grown to hold the composer, the dots under it;
        // the wheel (over the flow's background, beside the panel) then
        // scrolls as far as it goes, and the dots come to rest in view.
        QQuickItem *composerView = findShownItem(root, QStringLiteral("capsuleComposer"));
        QTRY_VERIFY(sceneRect(dots).top() > sceneRect(composerView).bottom());
        scrollIntoView(window, dots, QPointF(8, window->height() / 2.0));
        scrollToEnd(window, dots, QPointF(8, window->height() / 2.0));
        QTRY_VERIFY2(insideWindow(window, dots), qPrintable(describe(sceneRect(dots))));
        test::saveGalleryShots(window, QStringLiteral("onboarding-composer-") + screen, [] {});

        // The library in the same window, framed again: its toolbar's
        // "Take a screenshot", which the first run names, inside it.
        prefs.setHasCompletedOnboarding(true);
        QTRY_VERIFY(!window->flags().testFlag(Qt::FramelessWindowHint));
        QTRY_VERIFY2(frameOnScreen(window), qPrintable(frameAndScreen(window)));
        QQuickItem *capture = nullptr;
        QTRY_VERIFY((capture = findShownItem(root, QStringLiteral("captureMenuButton"))));
        QTRY_VERIFY2(insideWindow(window, capture), qPrintable(describe(sceneRect(capture)) + " in " + describe(window->geometry())));
        test::saveGalleryShots(window, QStringLiteral("library-") + screen, [] {});

        // The sheets over the library: the composer's and the credits sheets.
        auto *editor = window->findChild<SidebarEditor *>();
        QVERIFY(editor);
        editor->openComposer(std::nullopt);
        QObject *composer = window->findChild<QObject *>(QStringLiteral("capsuleComposerSheet"));
        QVERIFY(composer);
        QTRY_VERIFY(composer->property("opened").toBool());
        QTRY_VERIFY2(insideWindow(window, drawnItem(composer)), qPrintable(describe(sceneRect(drawnItem(composer)))));
        editor->cancelComposer();
        QTRY_VERIFY(!composer->property("visible").toBool());

        TopUpUIState::shared().setShowOutOfCreditsModal(true);
        QObject *outOfCredits = window->findChild<QObject *>(QStringLiteral("outOfCreditsSheet"));
        QVERIFY(outOfCredits);
        QTRY_VERIFY(outOfCredits->property("opened").toBool());
        QTRY_VERIFY2(insideWindow(window, drawnItem(outOfCredits)), qPrintable(describe(sceneRect(drawnItem(outOfCredits)))));
        TopUpUIState::shared().setShowOutOfCreditsModal(false);
        QTRY_VERIFY(!outOfCredits->property("visible").toBool());
        TopUpUIState::shared().openTopUpExplainer(TopUpSource::Settings);
        QQuickItem *topUp = nullptr;
        QQuickItem *notNow = nullptr;
        QTRY_VERIFY((topUp = findShownItem(root, QStringLiteral("explainerTopUp")))
                    && (notNow = findShownItem(root, QStringLiteral("explainerNotNow"))));
        QTRY_VERIFY(insideWindow(window, topUp) && insideWindow(window, notNow));
        TopUpUIState::shared().setShowTopUpExplainer(false);
        QTRY_VERIFY(!findShownItem(root, QStringLiteral("explainerNotNow")));

        // The settings window.
        QQuickWindow *settings = program.window("settings");
        program.controller.openSettings();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTRY_VERIFY2(frameOnScreen(settings), qPrintable(frameAndScreen(settings)));
        test::saveGalleryShots(settings, QStringLiteral("settings-") + screen, [] {});
        settings->close();

        // A screenshot's detail sheet, whose tags and facts come last: the
        // sheet scrolls down to them.
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = findShownItem(root, QStringLiteral("libraryView"))));
        auto *grid = view->property("viewModel").value<LibraryViewModel *>();
        QVERIFY(grid);
        grid->setDetailShotID(shot->id().toString(QUuid::WithoutBraces).toUpper());
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = shownWindow(QStringLiteral("detailSheet"))));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTRY_VERIFY2(frameOnScreen(sheet), qPrintable(frameAndScreen(sheet)));
        QQuickItem *tagField = nullptr;
        QTRY_VERIFY((tagField = findShownItem(sheet->contentItem(), QStringLiteral("tagField"))));
        // In the content's left margin, where nothing else takes the wheel.
        const QPointF margin(8, sheet->height() / 2.0);
        QVERIFY2(scrollIntoView(sheet, tagField, margin), qPrintable(describe(sceneRect(tagField))));
        QQuickItem *metadata = findByProperty(sheet->contentItem(), "text", QStringLiteral("Metadata"));
        QVERIFY(metadata);
        QVERIFY2(scrollIntoView(sheet, metadata, margin), qPrintable(describe(sceneRect(metadata))));
        test::saveGalleryShots(sheet, QStringLiteral("detail-") + screen, [] {});
        sheet->close();
        QTRY_VERIFY(!shownWindow(QStringLiteral("detailSheet")));
    }
};

int main(int argc, char *argv[])
{
    return test::runOnOwnDisplay<TestPopupsOnScreen>(argc, argv);
}

#include "tst_PopupsOnScreen.moc"
