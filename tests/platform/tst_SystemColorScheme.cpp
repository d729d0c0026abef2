/*
 * Checks that SystemColorScheme takes its dark preference from a settings portal on the session
 * bus, following that portal's change signals. Without a portal, it checks that the preference
 * follows the window colour of the application palette.
 */
#include "FakePortal.h"

#include "platform/SystemColorScheme.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

class TestSystemColorScheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsThePortalLive()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the tests run on a private session bus");
        test::FakeSettingsPortal portal(1); // prefer dark
        QVERIFY(portal.publish());

        SystemColorScheme scheme;
        QVERIFY(scheme.prefersDark());

        QSignalSpy changed(&scheme, &SystemColorScheme::prefersDarkChanged);
        // The portal value 2 is expected to mean not dark, and QTRY waits because the change
        // arrives over the bus.
        portal.emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!scheme.prefersDark(), 1000);
        QCOMPARE(changed.count(), 1);

        // Other settings are not the colour scheme.
        portal.emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
        portal.emitChange(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
        portal.emitChange(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(scheme.prefersDark(), 1000);
        // Two changes in all: the one to 2 and the one back to 1.
        QCOMPARE(changed.count(), 2);
    }

    void withoutAPortalThePaletteDecides()
    {
        SystemColorScheme scheme;
        QPalette dark;
        // A window colour of 0x20 in each channel reads as dark and 0xf0 as light; QTRY waits
        // because the palette change may reach the scheme later.
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        QGuiApplication::setPalette(dark);
        QTRY_VERIFY(scheme.prefersDark());
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
        QGuiApplication::setPalette(light);
        QTRY_VERIFY(!scheme.prefersDark());
    }
};

QTEST_MAIN(TestSystemColorScheme)
#include "tst_SystemColorScheme.moc"
