#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QThread>

namespace brisolt::test {

// The desktop portal's Settings interface, served from a thread of its own on
// a connection of its own, so blocking calls from the code under test get
// their answer. Emits SettingChanged on request.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static constexpr const char *service = "org.freedesktop.portal.Desktop";
    static constexpr const char *path = "/org/freedesktop/portal/desktop";

    explicit FakeSettingsPortal(uint colorScheme)
        : m_colorScheme(colorScheme)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    {
        m_thread.start();
        moveToThread(&m_thread);
    }
    ~FakeSettingsPortal() override
    {
        m_bus.unregisterObject(QString::fromLatin1(path));
        m_bus.unregisterService(QString::fromLatin1(service));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        m_thread.quit();
        m_thread.wait();
    }

    bool publish()
    {
        return m_bus.isConnected() && m_bus.registerObject(QString::fromLatin1(path), this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(QString::fromLatin1(service));
    }

    void emitChange(const QString &ns, const QString &key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path), QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

public Q_SLOTS:
    // The portal answers a variant holding a variant.
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        if (ns == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_colorScheme)));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
    }

private:
    uint m_colorScheme;
    QDBusConnection m_bus;
    QThread m_thread;
};

} // namespace brisolt::test
