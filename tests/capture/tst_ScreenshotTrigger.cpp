/*
 * Tests ScreenshotTrigger, which picks a capture tool for the given flags, runs it and puts the
 * image into the watched folder under a name built from the capture time. Each test builds the
 * trigger through makeTrigger, which hands it a factory of tools and a TestClock fixed at
 * kCaptureMs. The factory yields either the command-line tools alone or the full chain that starts
 * with the desktop portal. Command-line tools are StandInTools whose calls are recorded, and the
 * portal is FakePortal on a private dbus-daemon started once in initTestCase. init gives each test
 * a fresh environment, preferences and watched folder, and cleanup tears them down in reverse
 * order.
 */
#include "app/PreferencesService.h"
#include "capture/ScreenshotTrigger.h"
#include "platform/UserDefaults.h"

#include "FakeCaptureTool.h"
#include "RecordingLogSink.h"
#include "StandInTools.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <ctime>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Capture moment given to TestClock. The extra 400 ms lies below the one-second resolution of the
// name, so kName shows 14.05.09 and the fraction is dropped.
const qint64 kCaptureMs = QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9), Qt::UTC).toMSecsSinceEpoch() + 400;
const QString kName = QStringLiteral("Screenshot 2026-03-03 at 14.05.09.png");

constexpr CaptureTool::Timeouts kShort{10000, 10000};

QStringList filesIn(const QString &folder)
{
    // Hidden files count too, so a stray temporary file makes a comparison fail. The list is
    // sorted by name, which puts the "(1)" copy before kName, as twoCapturesInOneSecondGetTwoFiles
    // expects.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A screenshot portal on the test's own bus: answers through a request
// object as the real one does, after an impostor on another connection has
// tried to answer first.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    // Two separate named connections to the same bus. Only the one called portal owns the service
    // name and exports the object, so the impostor's signals come from a sender that does not own
    // org.freedesktop.portal.Desktop.
    FakePortal(const QString &address)
        : portal(QDBusConnection::connectToBus(address, QStringLiteral("portal")))
        , impostor(QDBusConnection::connectToBus(address, QStringLiteral("impostor")))
    {
        // ExportAllSlots makes Screenshot callable over D-Bus at the object path the portal uses.
        portal.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Connections are looked up by name, so disconnecting both here lets the next test's
    // FakePortal open new connections under the same names.
    ~FakePortal() override
    {
        // The name and object are released before the connection closes, so the next FakePortal
        // can register them again.
        portal.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        portal.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    }

    // File reported in the answer; each portal test sets it before capturing.
    QString imagePath;
    // Response code sent with the answer: portalCancelStopsThere sets 1 to cancel, and the other
    // tests keep 0 for success.
    uint response = 0;
    // Answers before the reply to the call goes out, as a quick portal may.
    bool answerAtOnce = false;
    // Options of each Screenshot call received, so tests can count calls and read the interactive
    // option.
    QList<QVariantMap> requests;

public Q_SLOTS:
    // The request path is built from the caller's unique bus name, with its leading ':' dropped
    // and dots turned into underscores, followed by the handle_token the caller chose. For
    // example, caller :1.5 with token t1 gets .../request/1_5/t1. The answer is sent on that path,
    // not on the one returned.
    QDBusObjectPath Screenshot(const QString &, const QVariantMap &options, const QDBusMessage &message)
    {
        requests.append(options);
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // The impostor answers first, with success and a different file, and the real answer
        // follows from the name owner. The test then checks that the saved file holds the real
        // content.
        const auto answerBoth = [this, path] {
            answer(impostor, path, 0, QStringLiteral("/etc/passwd"));
            answer(portal, path, response, imagePath);
        };
        // Sending both signals inside the slot puts them on the bus before the method reply goes
        // out. Otherwise they follow 10 ms later from the event loop.
        if (answerAtOnce)
            answerBoth();
        else
            QTimer::singleShot(10, this, answerBoth);
        return QDBusObjectPath(path);
    }

private:
    static void answer(QDBusConnection &bus, const QString &path, uint response, const QString &file)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}};
        bus.send(signal);
    }

    QDBusConnection portal;
    QDBusConnection impostor;
};

} // namespace

class TestScreenshotTrigger : public QObject {
    Q_OBJECT

    QProcess bus;
    // Address printed by dbus-daemon at start-up. FakePortal connects to it, and it is exported as
    // the session bus address.
    QString busAddress;
    // Holds the bus configuration file and the directory where the bus listens.
    QTemporaryDir busDir;
    // init recreates env, defaults and prefs for each test function. prefs is built from defaults,
    // and defaults lives under env's path, which is why cleanup resets them in reverse.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PreferencesService> prefs;
    // Held at kCaptureMs for every test that uses makeTrigger, so every name comes from the same
    // second.
    TestClock clock{kCaptureMs};
    // Watched folder set in init; successful captures are expected to land here.
    QString folder;

    // The lambda captures the timeouts by value and is called by the trigger to get its tools.
    // withPortal chooses CaptureTool::chain, which withoutPortalATakesOver shows also reaches the
    // installed tools. Otherwise the factory returns installedTools alone.
    ScreenshotTrigger makeTrigger(bool withPortal = false, CaptureTool::Timeouts timeouts = kShort)
    {
        if (withPortal)
            return ScreenshotTrigger(
                *prefs, [timeouts] { return CaptureTool::chain(timeouts); }, clock);
        return ScreenshotTrigger(
            *prefs, [timeouts] { return CaptureTool::installedTools(timeouts); }, clock);
    }

private Q_SLOTS:
    // Runs once before all tests. It fixes the time zone and locale that names depend on, sets
    // both display variables and starts a private session bus.
    void initTestCase()
    {
        // Names are made in the user's time zone and locale; fix both.
        qputenv("TZ", "UTC");
        // tzset makes the C library reread TZ after qputenv changed it.
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qputenv("DISPLAY", ":99");
        qputenv("WAYLAND_DISPLAY", "wayland-99");

        // A bus of our own with nothing on it, so no real portal can answer.
        QFile config(busDir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Configures a session-type bus listening on a socket in busDir. Its policy lets any
        // connection own any name, send to any destination and eavesdrop, so both FakePortal
        // connections can register and signal freely.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                     "<listen>unix:dir="
                     + QFile::encodeName(busDir.path())
                     + "</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        // --nofork keeps dbus-daemon as this QProcess's child, so terminate in cleanupTestCase
        // stops it. --print-address=1 writes the bus address to standard output.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(bus.waitForStarted(), "dbus-daemon comes with the dbus package (tools/debian-packages.txt)");
        // Spins the event loop until the address line can be read or QTRY_VERIFY's timeout passes.
        QTRY_VERIFY(bus.canReadLine());
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        // Set before the first use of sessionBus on the next line, so the session bus the process
        // connects to is the private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase()
    {
        // Stops the private bus once all tests have run.
        bus.terminate();
        bus.waitForFinished();
    }

    void init()
    {
        // Fresh environment and preferences file for each test, then the watched folder is created
        // and stored as a file URL.
        env = std::make_unique<TestEnvironment>();
        defaults = std::make_unique<UserDefaults>(env->path(QStringLiteral(".config/brisolt/defaults.json")));
        prefs = std::make_unique<PreferencesService>(*defaults, PreferencesHooks{});
        folder = env->path(QStringLiteral("Watched Shots"));
        QDir().mkpath(folder);
        prefs->setWatchedFolder(QUrl::fromLocalFile(folder));
    }

    void cleanup()
    {
        // Reset in the reverse order of creation, so prefs goes before the defaults it was built
        // from.
        prefs.reset();
        defaults.reset();
        env.reset();
    }

    // kCaptureMs read as UTC gives the date and time in kName; the 400 ms do not appear.
    void fileNameFollowsThePattern() { QCOMPARE(ScreenshotTrigger::fileName(QDateTime::fromMSecsSinceEpoch(kCaptureMs)), kName); }

    // One row per tool and mode. Flag -i is selection, -iW is window and no flag is full screen.
    void modesMapOntoEachTool_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QStringList>("expected"); // before the output path; "-" alone: no such mode
        const QStringList none{"-"};
        const QStringList sel{"-i"};
        const QStringList win{"-iW"};
        const QStringList full;
        QTest::newRow("gnome-screenshot selection") << "gnome-screenshot" << sel << QStringList{"-a", "-f"};
        QTest::newRow("gnome-screenshot window") << "gnome-screenshot" << win << QStringList{"-w", "-f"};
        QTest::newRow("gnome-screenshot full") << "gnome-screenshot" << full << QStringList{"-f"};
        QTest::newRow("spectacle selection") << "spectacle" << sel << QStringList{"-b", "-n", "-r", "-o"};
        QTest::newRow("spectacle window") << "spectacle" << win << QStringList{"-b", "-n", "-a", "-o"};
        QTest::newRow("spectacle full") << "spectacle" << full << QStringList{"-b", "-n", "-f", "-o"};
        QTest::newRow("flameshot selection") << "flameshot" << sel << QStringList{"gui", "-p"};
        QTest::newRow("flameshot window") << "flameshot" << win << none;
        QTest::newRow("flameshot full") << "flameshot" << full << QStringList{"full", "-p"};
        QTest::newRow("grim selection") << "grim" << sel << QStringList{"-g", "10,20 30x40"};
        QTest::newRow("grim window") << "grim" << win << none;
        QTest::newRow("grim full") << "grim" << full << QStringList();
        QTest::newRow("maim selection") << "maim" << sel << QStringList{"-s"};
        QTest::newRow("maim window") << "maim" << win << QStringList{"-s", "-t", "9999999"};
        QTest::newRow("maim full") << "maim" << full << QStringList();
        QTest::newRow("scrot selection") << "scrot" << sel << QStringList{"-s"};
        QTest::newRow("scrot window") << "scrot" << win << QStringList{"-u"};
        QTest::newRow("scrot full") << "scrot" << full << QStringList();
    }

    void modesMapOntoEachTool()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, flags);
        QFETCH(QStringList, expected);
        StandInTools tools;
        // Arguments in the order of failedCaptureLeavesFolderAlone's columns: exit code 0, no
        // hang, writes an image.
        tools.add(tool, {{}, 0, false, true});
        tools.add(QStringLiteral("slurp"), {"10,20 30x40\n"});
        RecordingLogSink log;
        ScreenshotTrigger trigger = makeTrigger();

        const std::optional<QString> saved = QCoro::waitFor(trigger.capture(flags));

        const auto calls = tools.calls(tool);
        // For a mode the tool lacks, nothing runs, two log lines give the reason and the folder
        // stays empty.
        if (expected == QStringList{QStringLiteral("-")}) {
            QCOMPARE(saved, std::nullopt);
            QVERIFY(calls.isEmpty());
            QVERIFY(log.contains(QStringLiteral("ScreenshotTrigger: %1 cannot capture a window").arg(tool)));
            QVERIFY(log.contains(QStringLiteral("ScreenshotTrigger failed err=no screenshot tool can capture a window")));
            QVERIFY(filesIn(folder).isEmpty());
            return;
        }
        QCOMPARE(calls.size(), 1);
        // All arguments but the last must equal expected; the last is the output path.
        QCOMPARE(calls[0].mid(0, calls[0].size() - 1), expected);
        // The tool writes to a capture.png outside the watched folder, so the folder receives only
        // the renamed result.
        QVERIFY(calls[0].last().endsWith(QLatin1String("/capture.png")));
        QVERIFY(!calls[0].last().startsWith(folder));
        QCOMPARE(saved, QDir(folder).filePath(kName));
        QCOMPARE(filesIn(folder), QStringList{kName});
        QVERIFY(log.contains(QStringLiteral("ScreenshotTrigger: launched flags=%1").arg(flags.join(u' '))));
        // The bool converts to 1 or 0: slurp runs once for grim selection and not at all for any
        // other row.
        QCOMPARE(tools.calls(QStringLiteral("slurp")).size(), tool == QLatin1String("grim") && flags == QStringList{"-i"});
    }

    // With the watched folder cleared, both the fire-and-forget trigger() and the awaited
    // capture() stop before any tool runs. The count of 2 shows one log line from each.
    void noWatchedFolderStartsNothing()
    {
        StandInTools tools;
        tools.add(QStringLiteral("scrot"), {{}, 0, false, true});
        prefs->setWatchedFolder(QUrl());
        RecordingLogSink log;
        ScreenshotTrigger trigger = makeTrigger();

        trigger.trigger({});
        QCOMPARE(QCoro::waitFor(trigger.capture({QStringLiteral("-i")})), std::nullopt);

        QVERIFY(tools.calls(QStringLiteral("scrot")).isEmpty());
        QCOMPARE(log.count(QStringLiteral("ScreenshotTrigger: no watched folder set")), 2);
    }

    void firstToolWithTheModeIsUsed_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("used");
        // gnome-screenshot is chosen although scrot is listed first in installed.
        QTest::newRow("gnome-screenshot before scrot") << QStringList{"scrot", "gnome-screenshot"} << QStringList() << "gnome-screenshot";
        // flameshot lacks window mode, so maim, listed after it, is used.
        QTest::newRow("flameshot has no window mode") << QStringList{"flameshot", "maim"} << QStringList{"-iW"} << "maim";
    }

    void firstToolWithTheModeIsUsed()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, flags);
        QFETCH(QString, used);
        StandInTools tools;
        for (const QString &name : installed)
            tools.add(name, {{}, 0, false, true});
        ScreenshotTrigger trigger = makeTrigger();

        QVERIFY(QCoro::waitFor(trigger.capture(flags)));
        for (const QString &name : installed)
            QCOMPARE(tools.calls(name).size(), name == used ? 1 : 0);
    }

    // Each row makes maim fail in a different way while a working scrot waits. logged is the line
    // the failure must produce.
    void failedCaptureLeavesFolderAlone_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<QString>("logged");
        QTest::newRow("exit 1") << 1 << false << true << "ScreenshotTrigger failed err=maim exited with status 1";
        // This row uses 300 ms timeouts, and the message quotes that limit.
        QTest::newRow("hangs") << 0 << true << false << "ScreenshotTrigger failed err=maim did not finish within 300 ms";
        // Exit code 0 without an image is reported as a cancel, not a failure.
        QTest::newRow("no image") << 0 << false << false << "ScreenshotTrigger: capture cancelled tool=maim";
    }

    void failedCaptureLeavesFolderAlone()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, hang);
        QFETCH(bool, writes);
        QFETCH(QString, logged);
        StandInTools tools;
        tools.add(QStringLiteral("maim"), {{}, exitCode, hang, writes});
        tools.add(QStringLiteral("scrot"), {{}, 0, false, true});
        RecordingLogSink log;
        // Only the hang row swaps in the short 300 ms timeouts; the others keep kShort.
        ScreenshotTrigger trigger = makeTrigger(false, hang ? CaptureTool::Timeouts{300, 300} : kShort);

        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(QCoro::waitFor(trigger.capture({})), std::nullopt);
        // Checks the capture returned in under 10 s; in the hang row this shows the 300 ms limit
        // stopped the hung maim.
        QVERIFY(elapsed.elapsed() < 10'000);
        QVERIFY2(log.contains(logged), qPrintable(log.messages().join(u'\n')));
        QVERIFY(filesIn(folder).isEmpty());
        // A tool that ran and failed is the answer; the next one is not tried.
        QVERIFY(tools.calls(QStringLiteral("scrot")).isEmpty());
    }

    // Both captures are created before either is awaited, and both want kName for the same clock
    // second.
    void twoCapturesInOneSecondGetTwoFiles()
    {
        StandInTools tools;
        tools.add(QStringLiteral("scrot"), {{}, 0, false, true});
        ScreenshotTrigger trigger = makeTrigger();

        auto first = trigger.capture({});
        auto second = trigger.capture({});
        const auto a = QCoro::waitFor(std::move(first));
        const auto b = QCoro::waitFor(std::move(second));

        QVERIFY(a && b && *a != *b);
        // One result keeps kName and the other gets the "(1)" suffix; filesIn's name order lists
        // the suffixed one first.
        QCOMPARE(filesIn(folder), (QStringList{QStringLiteral("Screenshot 2026-03-03 at 14.05.09 (1).png"), kName}));
        // A third, with both names taken, goes on counting.
        QVERIFY(QCoro::waitFor(trigger.capture({})));
        QVERIFY(filesIn(folder).contains(QStringLiteral("Screenshot 2026-03-03 at 14.05.09 (2).png")));
    }

    void portalCapturesAndImpostorIsIgnored_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<bool>("interactive");
        // interactive is the value the portal must receive: true for a selection, false for full
        // screen.
        QTest::newRow("selection") << QStringList{"-i"} << true;
        QTest::newRow("full screen") << QStringList() << false;
    }

    void portalCapturesAndImpostorIsIgnored()
    {
        QFETCH(QStringList, flags);
        QFETCH(bool, interactive);
        StandInTools tools;
        tools.add(QStringLiteral("scrot"), {{}, 0, false, true});
        FakePortal portal(busAddress);
        // The portal's file lies outside the watched folder, so the trigger has to bring it in
        // under kName.
        portal.imagePath = env->writeFile(QStringLiteral("Pictures/portal.png"), "portal image");
        ScreenshotTrigger trigger = makeTrigger(true);

        const auto saved = QCoro::waitFor(trigger.capture(flags));

        // The impostor answered first with another file; the saved file holding "portal image"
        // shows that answer was not used.
        QCOMPARE(saved, QDir(folder).filePath(kName));
        QFile file(*saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("portal image"));
        // Moved, not copied: one capture leaves one file.
        QVERIFY(!QFile::exists(portal.imagePath));
        // A single request, and scrot untouched, show the portal's answer ended the capture.
        QCOMPARE(portal.requests.size(), 1);
        QCOMPARE(portal.requests[0].value(QStringLiteral("interactive")).toBool(), interactive);
        QVERIFY(tools.calls(QStringLiteral("scrot")).isEmpty());
    }

    // A portal set to save into the watched folder already put the file
    // where it belongs: it stays as it is, so the watcher sees one file.
    void portalSavingIntoTheWatchedFolderLeavesOneFile()
    {
        StandInTools tools;
        FakePortal portal(busAddress);
        portal.imagePath = QDir(folder).filePath(QStringLiteral("Screenshot from the portal.png"));
        QFile image(portal.imagePath);
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write("portal image");
        image.close();
        ScreenshotTrigger trigger = makeTrigger(true);

        // The returned path is the portal's own file, not a renamed copy under kName.
        QCOMPARE(QCoro::waitFor(trigger.capture({QStringLiteral("-i")})), portal.imagePath);
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("Screenshot from the portal.png")});
    }

    void portalCancelStopsThere_data()
    {
        // The cancel arrives either 10 ms after the call's reply or before the reply goes out.
        QTest::addColumn<bool>("answerAtOnce");
        QTest::newRow("answer after the reply") << false;
        QTest::newRow("answer before the reply") << true;
    }

    void portalCancelStopsThere()
    {
        QFETCH(bool, answerAtOnce);
        StandInTools tools;
        tools.add(QStringLiteral("scrot"), {{}, 0, false, true});
        FakePortal portal(busAddress);
        // Code 1 is the cancel; scrot stays unused, so a cancel is final.
        portal.response = 1;
        portal.answerAtOnce = answerAtOnce;
        RecordingLogSink log;
        ScreenshotTrigger trigger = makeTrigger(true);

        QCOMPARE(QCoro::waitFor(trigger.capture({QStringLiteral("-i")})), std::nullopt);
        QVERIFY2(log.contains(QStringLiteral("ScreenshotTrigger: capture cancelled tool=desktop portal")),
                 qPrintable(log.messages().join(u'\n')));
        QVERIFY(tools.calls(QStringLiteral("scrot")).isEmpty());
        QVERIFY(filesIn(folder).isEmpty());
    }

    // No FakePortal is on the private bus, so the chain finds no portal and scrot captures
    // instead.
    void withoutPortalATakesOver()
    {
        StandInTools tools;
        tools.add(QStringLiteral("scrot"), {{}, 0, false, true});
        ScreenshotTrigger trigger = makeTrigger(true);

        QCOMPARE(QCoro::waitFor(trigger.capture({})), QDir(folder).filePath(kName));
        QCOMPARE(tools.calls(QStringLiteral("scrot")).size(), 1);
    }

    // Builds the tool list by hand from FakeCaptureTool. gone reports Unavailable, windowless
    // lacks window mode and there succeeds; first and second record the modes gone and there were
    // asked for.
    void unavailableWayHandsOverToTheNext()
    {
        QList<int> first, second;
        ScreenshotTrigger trigger(
            *prefs,
            [&] {
                std::vector<std::unique_ptr<CaptureTool>> tools;
                auto gone = std::make_unique<FakeCaptureTool>(QStringLiteral("gone"), CaptureTool::Result::Status::Unavailable);
                gone->calls = &first;
                auto windowless = std::make_unique<FakeCaptureTool>(QStringLiteral("windowless"));
                windowless->unsupported = {int(CaptureTool::Mode::Window)};
                auto there = std::make_unique<FakeCaptureTool>(QStringLiteral("there"));
                there->calls = &second;
                tools.push_back(std::move(gone));
                tools.push_back(std::move(windowless));
                tools.push_back(std::move(there));
                return tools;
            },
            clock);

        QCOMPARE(QCoro::waitFor(trigger.capture({QStringLiteral("-iW")})), QDir(folder).filePath(kName));
        // gone was asked once in Window mode and answered Unavailable, so the trigger moved on to
        // there, which captured in the same mode.
        QCOMPARE(first, QList<int>{int(CaptureTool::Mode::Window)});
        QCOMPARE(second, QList<int>{int(CaptureTool::Mode::Window)});
    }

    void unknownFlagsStartNothing()
    {
        StandInTools tools;
        tools.add(QStringLiteral("scrot"), {{}, 0, false, true});
        RecordingLogSink log;
        ScreenshotTrigger trigger = makeTrigger();
        // -x is not a known flag, so capture fails before any tool is chosen.
        QCOMPARE(QCoro::waitFor(trigger.capture({QStringLiteral("-x")})), std::nullopt);
        QVERIFY(log.contains(QStringLiteral("ScreenshotTrigger failed err=unknown capture flags -x")));
        QVERIFY(tools.calls(QStringLiteral("scrot")).isEmpty());
    }

    void noToolInstalledSaysSo()
    {
        StandInTools tools;
        RecordingLogSink log;
        ScreenshotTrigger trigger = makeTrigger();
        QCOMPARE(QCoro::waitFor(trigger.capture({})), std::nullopt);
        QVERIFY(log.contains(QStringLiteral("ScreenshotTrigger failed err=no screenshot tool is installed")));
    }

    // place puts source into folder under name, picking a free suffixed name when name is taken.
    // With false, as here, the source is still there afterwards.
    void placeNeverReplaces()
    {
        const QString existing = QDir(folder).filePath(kName);
        // An empty file already holds kName, so place has to choose the "(1)" name.
        QFile(existing).open(QIODevice::WriteOnly);
        const QString source = env->writeFile(QStringLiteral("elsewhere/shot.png"), "new");
        QString error;
        const auto placed = ScreenshotTrigger::place(source, false, folder, kName, &error);
        QCOMPARE(placed, QDir(folder).filePath(QStringLiteral("Screenshot 2026-03-03 at 14.05.09 (1).png")));
        // Size still 0: the existing file was not overwritten.
        QCOMPARE(QFileInfo(existing).size(), 0);
        QVERIFY(QFile::exists(source));

        // A missing target folder makes place fail with an error message, and the source is left
        // in place.
        QVERIFY(!ScreenshotTrigger::place(source, true, env->path(QStringLiteral("missing")), kName, &error));
        QVERIFY(error.contains(QLatin1String("does not exist")));
        QVERIFY(QFile::exists(source));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which is enough for D-Bus, processes
// and timers.
QTEST_GUILESS_MAIN(TestScreenshotTrigger)
#include "tst_ScreenshotTrigger.moc"
