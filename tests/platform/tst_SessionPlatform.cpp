/*
 * Sets the session's environment variables for each row, calls SessionPlatform::choose, and checks
 * what it left in QT_QPA_PLATFORM and QT_IM_MODULE. It also checks whether choose returned a
 * message. An empty expected string means the variable is left unset or empty. Rows cover a
 * platform the user set, an X11 session, Wayland with an X display, and a Wayland socket that does
 * not exist.
 */
#include "platform/SessionPlatform.h"

#include <QtTest>

using namespace brisolt;

// How the program picks its display platform from the session it starts in.
class TestSessionPlatform : public QObject {
    Q_OBJECT

    const QByteArrayList variables{"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY", "QT_IM_MODULE"};

private Q_SLOTS:
    void choose_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("inputMethod");
        QTest::addColumn<bool>("logged");
        QTest::newRow("the user's own choice") << QStringList{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}
                                               << "wayland"
                                               << "" << false;
        QTest::newRow("an X11 session") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << ""
                                        << "" << false;
        QTest::newRow("Wayland with XWayland") << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << "xcb"
                                               << "" << true;
        QTest::newRow("Wayland by session type only") << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:1"} << "xcb"
                                                      << "" << true;
        // A compositor that cannot be reached is left to Qt, input method included.
        QTest::newRow("Wayland without XWayland") << QStringList{"WAYLAND_DISPLAY=brisolt-no-such-socket"} << ""
                                                  << "" << true;
    }

    void choose()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, platform);
        QFETCH(QString, inputMethod);
        QFETCH(bool, logged);
        // Every variable the rows use is cleared first, so neither the session running the tests
        // nor an earlier row leaks into this one.
        for (const QByteArray &name : variables)
            qunsetenv(name.constData());
        for (const QString &pair : environment)
            qputenv(pair.section('=', 0, 0).toLatin1().constData(), pair.section('=', 1).toUtf8());

        const QString said = SessionPlatform::choose();
        QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), platform);
        QCOMPARE(qEnvironmentVariable("QT_IM_MODULE"), inputMethod);
        // A non-empty return is what the table calls logged.
        QCOMPARE(!said.isEmpty(), logged);
    }
};

QTEST_GUILESS_MAIN(TestSessionPlatform)
#include "tst_SessionPlatform.moc"
