#include "SystemColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QPalette>

namespace brisolt {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
uint unwrap(QVariant v)
{
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.toUInt();
}
} // namespace

SystemColorScheme &SystemColorScheme::shared()
{
    static SystemColorScheme *instance = new SystemColorScheme();
    return *instance;
}

SystemColorScheme::SystemColorScheme(QObject *parent)
    : QObject(parent)
{
    m_prefersDark = paletteIsDark();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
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
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    m_portalAnswered = true;
    setPrefersDark(darkFromPortalValue(unwrap(reply.arguments().first())).value_or(paletteIsDark()));
}

void SystemColorScheme::onPortalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    if (ns != kNamespace || key != kKey)
        return;
    m_portalAnswered = true;
    setPrefersDark(darkFromPortalValue(unwrap(value.variant())).value_or(paletteIsDark()));
}

bool SystemColorScheme::paletteIsDark() const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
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
