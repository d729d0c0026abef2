#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "library/LibraryViewModel.h"
#include "window/SidebarCoordinator.h"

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
#include <QtTest>

#include <cstdio>

using namespace brisolt;
using test::drawnItem;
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

// The visible item whose `property` reads `value`.
QQuickItem *findByProperty(QQuickItem *root, const char *property, const QString &value)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->property(property).toString() == value)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findByProperty(child, property, value))
            return found;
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
        for (int frame = 0; frame < 3; ++frame) {
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            window->update();
            QVERIFY(swapped.wait(10000));
        }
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
};

int main(int argc, char *argv[])
{
    return test::runOnOwnDisplay<TestPopupsOnScreen>(argc, argv);
}

#include "tst_PopupsOnScreen.moc"
