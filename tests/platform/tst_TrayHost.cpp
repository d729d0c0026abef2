#include "platform/TrayHost.h"

#include "OwnDisplay.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

// The desktop's tray as the program finds it, on an X server of the test's
// own and the test's session bus: a tray that comes and one that goes each
// give a hint to look again, and the look finds the tray there or gone.
class TestTrayHost : public QObject {
    Q_OBJECT

    // A tray as an XEmbed tray makes itself known: a window of another
    // client that owns the tray selection and says so to the root window.
    struct X11Tray {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        xcb_window_t window = XCB_WINDOW_NONE;

        static xcb_atom_t atom(xcb_connection_t *c, const char *name)
        {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return result;
        }

        void start()
        {
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            window = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
            const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S0");
            xcb_set_selection_owner(connection, window, selection, XCB_CURRENT_TIME);
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = screen->root;
            message.type = atom(connection, "MANAGER");
            message.data.data32[0] = XCB_CURRENT_TIME;
            message.data.data32[1] = selection;
            message.data.data32[2] = window;
            xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&message));
            xcb_flush(connection);
        }

        // As a tray that quits or crashes: its window goes, and with it the selection.
        void stop()
        {
            xcb_destroy_window(connection, window);
            xcb_flush(connection);
        }

        ~X11Tray() { xcb_disconnect(connection); }
    };

private Q_SLOTS:
    void anX11TrayThatComesAndGoes()
    {
        DesktopTrayHost host;
        QVERIFY(!host.isAvailable());
        QSignalSpy hints(&host, &TrayHost::mayHaveChanged);

        X11Tray tray;
        QVERIFY(!xcb_connection_has_error(tray.connection));
        tray.start();
        QTRY_VERIFY(hints.count() > 0);
        QVERIFY(host.isAvailable());

        hints.clear();
        tray.stop();
        QTRY_VERIFY2(hints.count() > 0, "a tray that goes away gives a hint too");
        QVERIFY(!host.isAvailable());
    }

    // A status-notifier tray comes and goes with its watcher on the bus.
    void aStatusNotifierWatcherThatComesAndGoes()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "./dev test gives each run a session bus");
        DesktopTrayHost host;
        QSignalSpy hints(&host, &TrayHost::mayHaveChanged);
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        QVERIFY(bus.registerService(watcher));
        QTRY_VERIFY(hints.count() > 0);
        hints.clear();
        QVERIFY(bus.unregisterService(watcher));
        QTRY_VERIFY2(hints.count() > 0, "a watcher that goes away gives a hint too");
    }
};

int main(int argc, char *argv[])
{
    return brisolt::test::runOnOwnDisplay<TestTrayHost>(argc, argv);
}

#include "tst_TrayHost.moc"
