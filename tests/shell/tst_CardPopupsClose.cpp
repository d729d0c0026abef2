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

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>
#include <atomic>
#include <optional>
#include <thread>

using namespace brisolt;
using test::findByProperty;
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

// Whether another client could take the pointer, or the keyboard, now: no
// grab of it is left behind.
enum class Input { Pointer, Keyboard };

bool isFree(Input input)
{
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(other)) {
        xcb_disconnect(other);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    bool granted = false;
    if (input == Input::Pointer) {
        xcb_grab_pointer_reply_t *reply =
            xcb_grab_pointer_reply(other,
                                   xcb_grab_pointer(other, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                    XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
                                   nullptr);
        granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        free(reply);
    } else {
        xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(
            other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        granted = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        free(reply);
    }
    if (granted) {
        if (input == Input::Pointer)
            xcb_ungrab_pointer(other, XCB_CURRENT_TIME);
        else
            xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
        // A round trip: the grab is gone before the next look.
        free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    }
    xcb_disconnect(other);
    return granted;
}

bool inputFree()
{
    return isFree(Input::Pointer) && isFree(Input::Keyboard);
}

// From a thread of its own, with its own X connection, while the GUI thread
// may be stuck: whether the pointer and the keyboard were each freed
// before `over` came true (1) or after (0); -1 until it is free.
class InputWatch {
public:
    explicit InputWatch(const std::atomic<bool> &over)
        : m_thread([this, &over] {
            while (!m_stop && (pointer < 0 || keyboard < 0)) {
                const bool late = over;
                // Each look is a round trip to the X server, which paces the loop.
                for (auto [input, state] : {std::pair{Input::Pointer, &pointer}, std::pair{Input::Keyboard, &keyboard}}) {
                    if (*state < 0 && isFree(input))
                        *state = late ? 0 : 1;
                }
            }
        })
    {
    }
    ~InputWatch()
    {
        m_stop = true;
        m_thread.join();
    }

    // Both are free, whenever it was.
    bool freed() const { return pointer >= 0 && keyboard >= 0; }
    // What was still held when `over` came true.
    QString heldTooLong() const
    {
        QStringList held;
        if (pointer == 0)
            held << QStringLiteral("the pointer");
        if (keyboard == 0)
            held << QStringLiteral("the keyboard");
        return held.join(QLatin1String(" and ")) + QStringLiteral(" held while the GUI thread waited on the library");
    }

    std::atomic<int> pointer = -1;
    std::atomic<int> keyboard = -1;

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread; // last: it uses the others
};

// The presses the program's windows other than `except` were given.
class PressCount : public QObject {
public:
    explicit PressCount(const QWindow *except)
        : m_except(except)
    {
        qApp->installEventFilter(this);
    }

    int presses = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWindowType() && watched != m_except)
            ++presses;
        return false;
    }

private:
    const QWindow *m_except;
};

// Whether the program has said that a chunk of an update by key is written
// and held before its commit. Only the tests write by key to update: the
// launch tidy's writes are of other kinds.
std::atomic<bool> g_chunkHeld = false;
QtMessageHandler g_previousHandler = nullptr;

void noteChunks(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("chunk written kind=update")))
        g_chunkHeld = true;
    g_previousHandler(type, context, message);
}

} // namespace

// The card's "More actions" menu and folder popover, opened by a real click
// on a real X server with a window manager, while the user works elsewhere:
// Escape closes them, and so does a click anywhere outside them, on the
// program's own library window or on the desktop; while one is open the card
// holds the pointer and the keyboard, so such a click only closes it; the
// countdown they held goes on, both are free again, and nothing of the
// close is left for the next popup or the next click.
class TestCardPopupsClose : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    QProcess windowManager;
    std::unique_ptr<test::ProgramWindows> program;
    QPointer<QQuickWindow> card;
    QPointer<Screenshot> shot;
    QPoint desktop;
    std::optional<QCoro::Task<ModelContext::KeyedResult>> keyed; // a write by key the test holds
    std::atomic<bool> heldCommitted = false;                     // and whether its chunk is committed

    QQuickWindow *library() const { return program->window("library"); }

    // Shows the library window where the test wants it, or hides it so the
    // keyboard is nobody's (as when the user types in another program).
    void placeLibrary(bool shown)
    {
        QQuickWindow *window = library();
        if (!shown) {
            window->hide();
            QTRY_VERIFY2(!QGuiApplication::focusWindow(),
                         qPrintable(QStringLiteral("the keyboard is with %1")
                                        .arg(QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title() : QString())));
            return;
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->setGeometry(QRect(40, 40, 960, 620));
        QTRY_COMPARE(window->geometry().topLeft(), QPoint(40, 40));
    }

    // A screenshot of the library, its file on disk (the launch tidy
    // deletes a row whose file is missing).
    Screenshot *addShot(const QString &name)
    {
        const QString file = env.path(name + QStringLiteral(".png"));
        QFile png(file);
        if (!png.open(QIODevice::WriteOnly) || png.write(test::flatPng(1440, 900)) <= 0)
            return nullptr;
        png.close();
        auto *added = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        Library::context().insert(added);
        return Library::context().save() ? added : nullptr;
    }

    // Another shot, `other`, updated by key and held before its commit:
    // until then a save of the GUI thread waits. The write ends within the
    // test however the test ends, since `keyed` is awaited in cleanup().
    void holdAWriteByKey(Screenshot *other)
    {
        g_chunkHeld = false;
        heldCommitted = false;
        Library::context().setAfterEachChunk([this] { heldCommitted = true; });
        keyed = Library::context().updateKeys(Screenshot::entitySchema(), {other->persistentId()},
                                              {{Screenshot::OcrTextField, QStringLiteral("held")}}, {});
        QTRY_VERIFY(g_chunkHeld.load());
    }

    // The held write, ended: it wrote the row it held.
    void endTheWriteByKey()
    {
        QVERIFY(keyed);
        const ModelContext::KeyedResult result = QCoro::waitFor(std::move(*keyed));
        keyed.reset();
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.written, 1);
    }

    // A new screenshot's card, shown, at rest and counting down.
    void showCard()
    {
        CaptureHUDController &hud = CaptureHUDController::shared();
        shot = addShot(QStringLiteral("%1-%2").arg(QTest::currentTestFunction(), QTest::currentDataTag()));
        QVERIFY(shot);
        hud.enqueue(shot);
        QTRY_VERIFY_WITH_TIMEOUT((card = test::windowShowing(QStringLiteral("captureCard0"))), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(card));
        // In its place: a click aimed while the stack still slides in lands
        // where the button was. A busy machine can draw no frame for longer
        // than the settling quiet below while the slide is half done.
        QPointer<QQuickItem> slide = findShownItem(card->contentItem(), QStringLiteral("stackSlide"));
        QVERIFY(slide);
        QTRY_VERIFY_WITH_TIMEOUT(hud.isPresenting() && slide && slide->position().isNull(), 20000);
        QVERIFY(test::waitUntilSettled(card, 300));
        QTRY_VERIFY(hud.view() && hud.view()->isCountdownTicking());
    }

    // Opens the front card's menu ("moreMenu") or folder popover
    // ("folderPicker") by a click on its button.
    void open(const char *popup)
    {
        const bool menu = qstrcmp(popup, "moreMenu") == 0;
        const QPointer<QQuickItem> opener = findShownItem(card->contentItem(), QLatin1String(menu ? "moreButton" : "folderButton"));
        const QPointer<QObject> shown = findPopup(card->contentItem(), QLatin1String(popup));
        QVERIFY(opener && shown);
        QVERIFY(clickAt(centreOnScreen(card, opener)));
        // What the card was doing, should the click have opened nothing.
        const auto state = [&] {
            CaptureHUDController &hud = CaptureHUDController::shared();
            return QStringLiteral("card of the shot %1, presenting %2, %3 s left, button at %4,%5 on screen")
                .arg(hud.currentShot() == shot ? QStringLiteral("shown") : QStringLiteral("gone"))
                .arg(hud.isPresenting())
                .arg(hud.view() ? hud.view()->secondsRemaining() : -1)
                .arg(card && opener ? centreOnScreen(card, opener).x() : -1)
                .arg(card && opener ? centreOnScreen(card, opener).y() : -1);
        };
        QTRY_VERIFY2(shown && shown->property("opened").toBool(), qPrintable(state()));
        CaptureHUDViewModel *view = CaptureHUDController::shared().view();
        QVERIFY(view->menuOpen() || view->popoverOpen());
        QVERIFY(!view->isCountdownTicking());
        // As X sees it: another client cannot take the pointer or the keyboard now.
        QVERIFY2(!isFree(Input::Pointer), "an open popup holds the pointer");
        QVERIFY2(!isFree(Input::Keyboard), "an open popup holds the keyboard");
    }

    // "escape", "library" or "desktop": closes the open popup that way, and
    // nothing of it is left.
    void closeBy(const QString &how)
    {
        CaptureHUDViewModel *view = CaptureHUDController::shared().view();
        const PressCount elsewhere(card.data());
        if (how == u"escape") {
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        } else if (how == u"library") {
            QVERIFY(library()->isVisible());
            QVERIFY(clickAt(library()->geometry().center()));
        } else {
            QVERIFY(!library()->frameGeometry().contains(desktop) && !card->geometry().contains(desktop));
            QVERIFY(clickAt(desktop));
        }
        QTRY_VERIFY(!view->menuOpen() && !view->popoverOpen());
        for (const char *name : {"moreMenu", "folderPicker"})
            QTRY_VERIFY(!findPopup(card->contentItem(), QLatin1String(name))->property("visible").toBool());
        QTRY_VERIFY(inputFree());
        // The click only closed it: it was the popup's, not the window's under it.
        QCOMPARE(elsewhere.presses, 0);
    }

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
        // The longest there is: a busy machine's card must not leave before
        // the click, and the count must be seen going on.
        prefs.setHudAutoInboxSeconds(20);
        prefs.setHudTimerWarmupDelay(0);
        program = std::make_unique<test::ProgramWindows>();
        QVERIFY(program->loaded());
        // Somewhere free of the program's windows: the desktop.
        const QRect screen = library()->screen()->geometry();
        desktop = QPoint(screen.left() + 10, screen.bottom() - 10);
        g_previousHandler = qInstallMessageHandler(noteChunks);
    }

    // Each case starts from no card, no popup and no grab, however the last one ended.
    void cleanup()
    {
        if (keyed)
            QCoro::waitFor(std::move(*std::exchange(keyed, std::nullopt)));
        Library::context().setAfterEachChunk({});
        CaptureHUDController &hud = CaptureHUDController::shared();
        if (card) {
            for (const char *name : {"moreMenu", "folderPicker"})
                if (QObject *popup = findPopup(card->contentItem(), QLatin1String(name)))
                    QMetaObject::invokeMethod(popup, "close");
        }
        if (CaptureHUDViewModel *view = hud.view())
            view->dismissPopups();
        hud.shutDown();
        QTRY_VERIFY(!test::windowShowing(QStringLiteral("captureCard0")));
        // Whatever a click that got through opened (a library tile's detail sheet).
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && window != library())
                window->close();
        QTRY_VERIFY(inputFree());
        xdotool({QStringLiteral("mousemove"), QString::number(desktop.x()), QString::number(desktop.y())});
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        program.reset();
        windowManager.terminate();
        windowManager.waitForFinished();
    }

    void closeWhenTheUserIsDoneWithThem_data()
    {
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("how"); // "escape", "library" (a click on it), "desktop" (a click on it)
        const auto row = [](const char *popup, const char *how) {
            QTest::addRow("%s, %s", popup, how) << QString::fromLatin1(popup) << QString::fromLatin1(how);
        };
        row("moreMenu", "escape");
        row("moreMenu", "desktop");
        row("moreMenu", "library");
        row("folderPicker", "escape");
        row("folderPicker", "desktop");
        row("folderPicker", "library");
    }

    void closeWhenTheUserIsDoneWithThem()
    {
        QFETCH(QString, popup);
        QFETCH(QString, how);
        // The keyboard is another program's: here, nobody's.
        placeLibrary(how == u"library");
        if (!QTest::currentTestFailed())
            showCard();
        if (QTest::currentTestFailed())
            return;
        CaptureHUDViewModel *view = CaptureHUDController::shared().view();
        open(qPrintable(popup));
        if (QTest::currentTestFailed())
            return;
        const int held = view->secondsRemaining();
        closeBy(how);
        if (QTest::currentTestFailed())
            return;
        // The pointer leaves the card, which holds the count while it is over it.
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(desktop.x()), QString::number(desktop.y())}));
        QTRY_VERIFY(view->isCountdownTicking());
        QTRY_VERIFY_WITH_TIMEOUT(view->secondsRemaining() < held, 20000);
        // The click or key only closed it: the card is where it was.
        QVERIFY(CaptureHUDController::shared().currentShot());
        QCOMPARE(test::windowShowing(QStringLiteral("captureCard0")), card.data());
    }

    // After a close, whichever way, the next popup opens and closes as the
    // first did, and the next click on the card does what it says.
    void nothingOfACloseIsLeft_data()
    {
        QTest::addColumn<QStringList>("steps");
        // "menu", "popover": open; "escape", "desktop", "library": close;
        // "route": a click on a capsule row; "copy path": the menu's "Copy file path".
        const auto row = [](const char *name, const char *steps) {
            QTest::newRow(name) << QString::fromLatin1(steps).split(QLatin1Char(','));
        };
        row("menu closed on the desktop, then a capsule row", "menu,desktop,menu,escape,route");
        row("popover closed in the library, then a menu item", "popover,library,menu,copy path");
        row("menu closed in the library, then a capsule row", "menu,library,route");
        row("popover closed on the desktop, then the popover again", "popover,desktop,popover,desktop,menu,copy path");
    }

    void nothingOfACloseIsLeft()
    {
        QFETCH(QStringList, steps);
        placeLibrary(steps.contains(QStringLiteral("library")));
        if (!QTest::currentTestFailed())
            showCard();
        if (QTest::currentTestFailed())
            return;
        CaptureHUDViewModel *view = CaptureHUDController::shared().view();
        QSignalSpy routes(view, &CaptureHUDViewModel::routingCapsuleIDChanged);
        for (const QString &step : std::as_const(steps)) {
            if (step == u"menu" || step == u"popover") {
                open(step == u"menu" ? "moreMenu" : "folderPicker");
            } else if (step == u"route") {
                QQuickItem *row = findByProperty(card->contentItem(), "label", QStringLiteral("Work"));
                QVERIFY(row);
                QVERIFY(clickAt(centreOnScreen(card, row)));
                QTRY_VERIFY2(!routes.isEmpty(), "the click on the capsule row routes the screenshot");
                // To its end: its text is read and its row saved, which on a
                // busy machine would fall in the next case and its held save.
                QTRY_VERIFY_WITH_TIMEOUT(shot && shot->capsuleID() == PreferencesService::shared().capsules().first().id, 60000);
            } else if (step == u"copy path") {
                QQuickItem *item = findByProperty(card->contentItem(), "text", QStringLiteral("Copy file path"));
                QVERIFY(item);
                QVERIFY(clickAt(centreOnScreen(card, item)));
                QTRY_COMPARE(QGuiApplication::clipboard()->text(), shot->fileURL().toLocalFile());
                QTRY_VERIFY(!view->menuOpen());
                QTRY_VERIFY(inputFree());
            } else {
                closeBy(step);
            }
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A folder picked in the popover is saved on the GUI thread, which can
    // wait behind a chunk that a write by key holds: the popover lets go of
    // the user's pointer and keyboard before that wait, not after.
    void theDesktopNeverWaitsOnTheLibrary()
    {
#ifndef BRISOLT_DEVELOPER_SWITCHES
        QSKIP("holding a chunk of a write by key needs the developer switches");
#endif
        placeLibrary(false);
        if (QTest::currentTestFailed())
            return;
        // Another row, for the write by key to hold.
        Screenshot *other = addShot(QStringLiteral("other"));
        QVERIFY(other);
        showCard();
        if (QTest::currentTestFailed())
            return;
        std::atomic<bool> saved = false;
        const QMetaObject::Connection told =
            connect(&Library::context(), &ModelContext::didSave, this, [&saved, picked = shot](const ModelContext::Changes &changes) {
                if (changes.updated.contains(picked))
                    saved = true;
            });
        const auto forget = qScopeGuard([told] { disconnect(told); });

        open("folderPicker");
        if (QTest::currentTestFailed())
            return;
        QQuickItem *row = findShownItem(card->contentItem(), QStringLiteral("folderRow"));
        QVERIFY(row);
        holdAWriteByKey(other);
        if (QTest::currentTestFailed())
            return;

        // From here the GUI thread may be stuck: another thread watches the pointer and keyboard.
        const InputWatch watch(saved);
        QVERIFY(clickAt(centreOnScreen(card, row)));
        QTRY_VERIFY_WITH_TIMEOUT(saved.load(), 20000);
        QTRY_VERIFY2(watch.freed(), "the pointer or the keyboard is still held after the save");
        QVERIFY2(watch.pointer == 1 && watch.keyboard == 1, qPrintable(watch.heldTooLong()));
        QCOMPARE(shot->folderID(), PreferencesService::shared().folders().first().id);
        endTheWriteByKey();
    }

    // Saves that start by themselves while the menu is open (a route that
    // ends, a new screenshot, autosave): one that waits behind a chunk held
    // by a write by key lets go of the user's pointer and keyboard before
    // the wait; one that gets the library at once leaves the menu open.
    void aSaveThatWaitsLetsGoFirst_data()
    {
        QTest::addColumn<bool>("chunkHeld");
        QTest::newRow("behind a held chunk") << true;
        QTest::newRow("nothing in the way") << false;
    }

    void aSaveThatWaitsLetsGoFirst()
    {
#ifndef BRISOLT_DEVELOPER_SWITCHES
        QSKIP("holding a chunk of a write by key needs the developer switches");
#endif
        QFETCH(bool, chunkHeld);
        placeLibrary(false);
        if (QTest::currentTestFailed())
            return;
        Screenshot *other = addShot(QStringLiteral("other-%1").arg(QTest::currentDataTag()));
        QVERIFY(other);
        showCard();
        if (QTest::currentTestFailed())
            return;
        open("moreMenu");
        if (QTest::currentTestFailed())
            return;
        CaptureHUDViewModel *view = CaptureHUDController::shared().view();

        heldCommitted = false;
        if (chunkHeld)
            holdAWriteByKey(other);
        if (QTest::currentTestFailed())
            return;

        // From here the GUI thread may be stuck: another thread watches the
        // pointer and keyboard until the held chunk's commit ends the wait.
        const InputWatch watch(heldCommitted);
        // A save nobody at the card asked for.
        other->setManualTags({QStringLiteral("tagged")});
        QVERIFY(Library::context().save());
        if (chunkHeld) {
            QTRY_VERIFY2(watch.freed(), "the pointer or the keyboard is still held after the save");
            QVERIFY2(watch.pointer == 1 && watch.keyboard == 1, qPrintable(watch.heldTooLong()));
            QVERIFY(!view->menuOpen());
            endTheWriteByKey();
        } else {
            // Held still: the menu stays open for the user.
            QVERIFY(view->menuOpen());
            QVERIFY(findPopup(card->contentItem(), QStringLiteral("moreMenu"))->property("opened").toBool());
            QVERIFY2(!isFree(Input::Pointer), "the open menu holds the pointer");
            QVERIFY2(!isFree(Input::Keyboard), "the open menu holds the keyboard");
        }
    }
};

int main(int argc, char *argv[])
{
    // Each chunk of a write by key is held this long before its commit: long
    // enough for a click and its save to come while it is held.
    qputenv("BRISOLT_DEVELOPER_CHUNK_PAUSE_MS", "4000");
    return test::runOnOwnDisplay<TestCardPopupsClose>(argc, argv);
}

#include "tst_CardPopupsClose.moc"
