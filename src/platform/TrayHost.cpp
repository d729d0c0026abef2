#include "platform/TrayHost.h"

#include "platform/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

namespace brisolt {

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
TrayHost *g_shared = nullptr;
} // namespace

TrayHost &TrayHost::shared()
{
    if (g_shared)
        return *g_shared;
    static auto *desktop = new DesktopTrayHost(QCoreApplication::instance());
    return *desktop;
}

void TrayHost::setShared(TrayHost *host)
{
    g_shared = host;
}

// Whoever takes a manager selection (the tray's _NET_SYSTEM_TRAY_S<n> among
// them) announces it with a MANAGER message to the root window, which Qt
// already listens to. Any such message is a reason to look; they are rare.
// A tray that goes away says nothing: its window, which owns the selection,
// is destroyed, so the owner's destruction is watched too.
struct DesktopTrayHost::X11Hints final : QAbstractNativeEventFilter {
    DesktopTrayHost &host;
    xcb_connection_t *connection;
    xcb_atom_t manager = XCB_ATOM_NONE;
    xcb_atom_t traySelection = XCB_ATOM_NONE;
    xcb_window_t owner = XCB_WINDOW_NONE;

    X11Hints(DesktopTrayHost &owner, xcb_connection_t *x11)
        : host(owner)
        , connection(x11)
        , manager(X11::atom(x11, "MANAGER"))
        // The first screen's tray: X servers of today have one screen.
        , traySelection(X11::atom(x11, "_NET_SYSTEM_TRAY_S0"))
    {
        watchOwner();
    }

    // The events of the tray's window come to this program from now on; the
    // mask is this program's own, which Qt's tray lookup sets alike.
    void watchOwner()
    {
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, traySelection), nullptr);
        owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        free(reply);
        if (owner == XCB_WINDOW_NONE)
            return;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, owner, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE && static_cast<const xcb_client_message_event_t *>(message)->type == manager) {
            watchOwner();
            tell();
        } else if (type == XCB_DESTROY_NOTIFY && owner != XCB_WINDOW_NONE
                   && static_cast<const xcb_destroy_notify_event_t *>(message)->window == owner) {
            owner = XCB_WINDOW_NONE;
            tell();
        }
        return false;
    }

    // After Qt has seen the event too: its own idea of the tray follows the
    // same event, and whoever looks again must not find the old answer.
    void tell() { QMetaObject::invokeMethod(&host, &TrayHost::mayHaveChanged, Qt::QueuedConnection); }
};

DesktopTrayHost::DesktopTrayHost(QObject *parent)
    : TrayHost(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A status-notifier tray comes and goes with its watcher and hosts.
        auto *watcher = new QDBusServiceWatcher(
            kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHost::mayHaveChanged);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &TrayHost::mayHaveChanged);
        for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService, QString::fromLatin1(signal), this,
                        SLOT(lookAgain()));
    }
    if (xcb_connection_t *connection = X11::connection()) {
        m_x11 = std::make_unique<X11Hints>(*this, connection);
        QCoreApplication::instance()->installNativeEventFilter(m_x11.get());
    }
}

DesktopTrayHost::~DesktopTrayHost()
{
    if (m_x11 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_x11.get());
}

bool DesktopTrayHost::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace brisolt
