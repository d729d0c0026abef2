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
struct DesktopTrayHost::X11Hints final : QAbstractNativeEventFilter {
    DesktopTrayHost &host;
    xcb_atom_t manager = XCB_ATOM_NONE;

    X11Hints(DesktopTrayHost &owner, xcb_connection_t *connection)
        : host(owner)
        , manager(X11::atom(connection, "MANAGER"))
    {
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        if (static_cast<const xcb_client_message_event_t *>(message)->type == manager)
            Q_EMIT host.mayHaveChanged();
        return false;
    }
};

DesktopTrayHost::DesktopTrayHost(QObject *parent)
    : TrayHost(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto *watcher = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHost::mayHaveChanged);
        bus.connect(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(lookAgain()));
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
