/*
 * Keeps one light/dark flag fed by two sources: the desktop portal's color-scheme setting and the
 * application palette's window colour. The portal is read once at construction and then followed
 * through its SettingChanged signal. Until the portal has answered, by a read or a signal, an
 * event filter on the application follows palette changes. After that, only the portal moves the
 * flag. A portal value of 0, or any value other than 1 or 2, falls back to the palette.
 * setPrefersDark emits prefersDarkChanged only on a real change, so repeated equal values stay
 * silent.
 */
#include "SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPalette>

namespace brisolt {

Q_LOGGING_CATEGORY(lcScheme, "org.brisolt.Brisolt.appearance")

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant v)
{
    // Each pass peels one QDBusVariant layer, so a value wrapped once or twice reaches the plain
    // number; one that does not convert gives 0, read as no preference.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.toUInt();
}
} // namespace

SystemColorScheme &SystemColorScheme::shared()
{
    // Made on the first call and never deleted, so every caller shares one object for the rest of
    // the process.
    static SystemColorScheme *instance = new SystemColorScheme();
    return *instance;
}

SystemColorScheme::SystemColorScheme(QObject *parent)
    : QObject(parent)
{
    // The palette goes first, so the flag has a value even when no bus or portal answers.
    m_prefersDark = paletteIsDark();
    // Without a portal the palette is all there is; follow its changes.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcScheme, "no session bus: following the palette for light or dark");
        return;
    }
    m_subscribed =
        bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this, SLOT(onPortalSettingChanged(QDBusMessage)));
    if (!m_subscribed)
        qCWarning(lcScheme, "could not follow the desktop's appearance setting: %s", qPrintable(bus.lastError().message()));
    readPortal();
}

std::optional<bool> SystemColorScheme::darkFromPortalValue(uint value)
{
    switch (value) {
    case 1: return true;
    case 2: return false;
    default: return std::nullopt;
    }
}

void SystemColorScheme::readPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    // A short, one-off wait at start-up; the portal answers in milliseconds or not at all.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    // A failed or empty reply leaves m_portalAnswered false, so palette changes keep deciding.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    m_portalAnswered = true;
    // Example: 1 gives dark and 2 light; 0 has no preference, so the palette decides (a window
    // lightness of 40 gives dark).
    setPrefersDark(darkFromPortalValue(unwrap(reply.arguments().first())).value_or(paletteIsDark()));
}

void SystemColorScheme::onPortalSettingChanged(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    // The signal's arguments are namespace, key and value; changes to any other setting are
    // ignored.
    if (args.size() < 3 || args.at(0).toString() != kNamespace || args.at(1).toString() != kKey)
        return;
    m_portalAnswered = true;
    setPrefersDark(darkFromPortalValue(unwrap(args.at(2))).value_or(paletteIsDark()));
}

bool SystemColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    // Only palette changes of the application itself count, and only while the portal has never
    // answered.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance() && !m_portalAnswered)
        setPrefersDark(paletteIsDark());
    return QObject::eventFilter(watched, event);
}

bool SystemColorScheme::paletteIsDark() const
{
    // Without a GUI application there is no palette to ask, and the scheme counts as light.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Lightness runs from 0 to 255, so a window colour below the midpoint, such as 30, counts as
    // dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void SystemColorScheme::setPrefersDark(bool dark)
{
    if (m_prefersDark == dark)
        return;
    m_prefersDark = dark;
    Q_EMIT prefersDarkChanged();
}

} // namespace brisolt
