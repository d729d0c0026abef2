/*
 * Runs one end-to-end capture with the real scrot on a private Xvfb display and checks that a
 * 320x200 PNG appears in the watched folder. No clock is passed to the trigger, so only the
 * "Screenshot " prefix of the name is checked.
 */
#include "app/PreferencesService.h"
#include "capture/ScreenshotTrigger.h"
#include "platform/UserDefaults.h"

#include "StandInTools.h"
#include "TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QImageReader>
#include <QProcess>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

// A real capture with the real tool the set-up installs, on an X server of
// the test's own, since CI has no display.
class TestScreenshotTriggerX11 : public QObject {
    Q_OBJECT

    QProcess xvfb;

private Q_SLOTS:
    // Stops the Xvfb that the test function started.
    void cleanupTestCase()
    {
        xvfb.terminate();
        xvfb.waitForFinished();
    }

    void fullScreenCaptureLandsInWatchedFolder()
    {
        // Xvfb picks a free display itself and prints its number.
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("320x200x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY2(xvfb.waitForStarted(), "Xvfb comes with the xvfb package (tools/debian-packages.txt)");
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 20000);
        // -displayfd 1 makes Xvfb print the number of the display it chose, which becomes DISPLAY
        // with a leading colon.
        const QByteArray display = ':' + xvfb.readLine().trimmed();
        qputenv("DISPLAY", display);
        // Only the X display stays advertised in the environment.
        qunsetenv("WAYLAND_DISPLAY");

        TestEnvironment env;
        StandInTools tools;
        QVERIFY2(tools.addReal(QStringLiteral("scrot")), "scrot is installed by the set-up (tools/debian-packages.txt)");
        UserDefaults defaults(env.path(QStringLiteral(".config/brisolt/defaults.json")));
        PreferencesService prefs(defaults, PreferencesHooks{});
        const QString folder = env.path(QStringLiteral("Watched"));
        QDir().mkpath(folder);
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        ScreenshotTrigger trigger(prefs, [] { return CaptureTool::installedTools(); });

        const std::optional<QString> saved = QCoro::waitFor(trigger.capture({}));

        QVERIFY(saved);
        // The file must sit directly in the watched folder, not in a subfolder or temporary place.
        QCOMPARE(QFileInfo(*saved).absolutePath(), folder);
        QVERIFY(QFileInfo(*saved).fileName().startsWith(QLatin1String("Screenshot ")));
        QImageReader reader(*saved);
        QCOMPARE(reader.format(), QByteArray("png"));
        // Matches the screen size passed to Xvfb, so the whole screen was captured.
        QCOMPARE(reader.size(), QSize(320, 200));
    }
};

QTEST_GUILESS_MAIN(TestScreenshotTriggerX11)
#include "tst_ScreenshotTriggerX11.moc"
