#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"

#include "GalleryShots.h"
#include "ImageFixtures.h"
#include "OwnDisplay.h"
#include "QuickItems.h"
#include "ShownItems.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

using namespace brisolt;
using test::findPopup;
using test::findShownItem;
using test::sceneRect;

namespace {

// Real input, through the X server, as a user's hand gives it: the card
// never has the keyboard, and a click elsewhere is not the card's to see
// unless it asks for it.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool clickAt(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()), QStringLiteral("click"),
                    QStringLiteral("1")});
}

QPoint centreOnScreen(QQuickWindow *window, QQuickItem *item)
{
    return window->mapToGlobal(sceneRect(item).center().toPoint());
}

// Whether another client could take the pointer now: no grab is left behind.
bool pointerFree()
{
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(other)) {
        xcb_disconnect(other);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_grab_pointer_reply_t *reply =
        xcb_grab_pointer_reply(other,
                               xcb_grab_pointer(other, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
                               nullptr);
    const bool granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    free(reply);
    xcb_ungrab_pointer(other, XCB_CURRENT_TIME);
    xcb_disconnect(other);
    return granted;
}

} // namespace

// The card's "More actions" menu and folder popover, opened by a real click
// on a real X server with a window manager, while the user works elsewhere:
// Escape closes them, and so does a click anywhere outside them, on the
// program's own library window or on the desktop; the countdown they held
// goes on, and the pointer is free again.
class TestCardPopupsClose : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    QProcess windowManager;
    std::unique_ptr<test::ProgramWindows> program;

private Q_SLOTS:
    void initTestCase()
    {
        test::startWindowManager(windowManager);
        QVERIFY2(windowManager.waitForStarted(), "openbox comes with the set-up (tools/debian-packages.txt)");
        QTRY_VERIFY_WITH_TIMEOUT(test::windowManagerRunning(), 20000);
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHasCompletedOnboarding(true);
        prefs.setCapsules({Capsule{QUuid::createUuid(), QStringLiteral("Work"), {}, {}, Date{0}, {}, false}});
        prefs.setFolders({Folder{QUuid::createUuid(), QStringLiteral("Receipts"), Date{0}}});
        // Long enough to outlast the test on a busy machine, short enough to be seen counting.
        prefs.setHudAutoInboxSeconds(600);
        prefs.setHudTimerWarmupDelay(0);
        program = std::make_unique<test::ProgramWindows>();
        QVERIFY(program->loaded());
    }

    void cleanupTestCase()
    {
        program.reset();
        windowManager.terminate();
        windowManager.waitForFinished();
    }

    void closeWhenTheUserIsDoneWithThem_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("how"); // "escape", "library" (a click on it), "desktop" (a click on it)
        const auto row = [](const char *button, const char *popup, const char *how) {
            QTest::addRow("%s, %s", popup, how) << QString::fromLatin1(button) << QString::fromLatin1(popup) << QString::fromLatin1(how);
        };
        row("moreButton", "moreMenu", "escape");
        row("moreButton", "moreMenu", "desktop");
        row("folderButton", "folderPicker", "escape");
        row("folderButton", "folderPicker", "library");
    }

    void closeWhenTheUserIsDoneWithThem()
    {
        QFETCH(QString, button);
        QFETCH(QString, popup);
        QFETCH(QString, how);
        QQuickWindow *library = program->window("library");
        QVERIFY(library);
        library->show();
        QVERIFY(QTest::qWaitForWindowExposed(library));
        library->setGeometry(QRect(40, 40, 960, 620));
        QTRY_COMPARE(library->geometry().topLeft(), QPoint(40, 40));
        // Somewhere free of the program's windows: the desktop.
        const QRect screen = library->screen()->geometry();
        const QPoint desktop(screen.left() + 10, screen.bottom() - 10);
        if (how == u"escape") {
            // The keyboard is another program's: here, nobody's.
            library->hide();
            QTRY_VERIFY(!QGuiApplication::focusWindow());
        }

        CaptureHUDController &hud = CaptureHUDController::shared();
        const QString file = env.path(QStringLiteral("%1.png").arg(QTest::currentDataTag()));
        QFile png(file);
        QVERIFY(png.open(QIODevice::WriteOnly) && png.write(test::flatPng(1440, 900)) > 0);
        png.close();
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        Library::context().insert(shot);
        QVERIFY(Library::context().save());
        hud.enqueue(shot);
        QPointer<QQuickWindow> card;
        QTRY_VERIFY_WITH_TIMEOUT((card = test::windowShowing(QStringLiteral("captureCard0"))), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        QVERIFY(test::waitUntilSettled(card, 300));
        CaptureHUDViewModel *view = hud.view();
        QVERIFY(view);
        QTRY_VERIFY(view->isCountdownTicking());

        QQuickItem *root = card->contentItem();
        QQuickItem *opener = findShownItem(root, button);
        QObject *shown = findPopup(root, popup);
        QVERIFY(opener && shown);
        QVERIFY(clickAt(centreOnScreen(card, opener)));
        QTRY_VERIFY(shown->property("opened").toBool());
        QVERIFY(view->menuOpen() || view->popoverOpen());
        QVERIFY(!view->isCountdownTicking());
        const int held = view->secondsRemaining();

        if (how == u"escape") {
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        } else if (how == u"library") {
            QVERIFY(library->isVisible());
            QVERIFY(clickAt(library->geometry().center()));
        } else {
            QVERIFY(!library->frameGeometry().contains(desktop) && !card->geometry().contains(desktop));
            QVERIFY(clickAt(desktop));
        }

        QTRY_VERIFY(!shown->property("visible").toBool());
        QVERIFY(!view->menuOpen() && !view->popoverOpen());
        // The pointer leaves the card, which holds the count while it is over it.
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(desktop.x()), QString::number(desktop.y())}));
        QTRY_VERIFY(view->isCountdownTicking());
        QTRY_VERIFY_WITH_TIMEOUT(view->secondsRemaining() < held, 20000);
        QTRY_VERIFY(pointerFree());
        // The click or key only closed it: the card is where it was.
        QVERIFY(hud.currentShot());
        QCOMPARE(test::windowShowing(QStringLiteral("captureCard0")), card.data());

        hud.shutDown();
        QTRY_VERIFY(!test::windowShowing(QStringLiteral("captureCard0")));
    }
};

int main(int argc, char *argv[])
{
    return test::runOnOwnDisplay<TestCardPopupsClose>(argc, argv);
}

#include "tst_CardPopupsClose.moc"
