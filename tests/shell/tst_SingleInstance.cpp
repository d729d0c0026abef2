#include "app/PreferencesService.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "shell/BrisoltApp.h"

#include "LoopbackPeer.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

using namespace brisolt;

namespace {

// Run as a child: hold the socket given in the environment until killed.
int holdSocket(int &argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SingleInstance holder(qEnvironmentVariable("BRISOLT_TEST_HOLD_SOCKET"));
    if (!holder.listen())
        return 2;
    std::fputs("listening\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

constexpr char kProgramSwitch[] = "--program";
constexpr int kLaunchTimeoutMs = 60000;

// Starts the program as main() runs it; its log is read as it comes.
bool startProgram(QProcess &program, const QString &analyticsHost)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The quit's flush then waits its longest, and the watchdog stays out of it.
    environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("60000"));
    environment.insert(QStringLiteral("BRISOLT_DEVELOPER_ANALYTICS_HOST"), analyticsHost);
    // Says when a window first shows.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("org.brisolt.Brisolt.startup.debug=true"));
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProgramSwitch)});
    return program.waitForStarted();
}

// Reads the program's log until it holds `line` or the program has ended.
bool logShows(QProcess &program, QByteArray &log, const char *line)
{
    return QTest::qWaitFor([&] { return (log += program.readAllStandardError()).contains(line) || program.state() != QProcess::Running; },
                           kLaunchTimeoutMs)
        && log.contains(line);
}

QFile::Permissions mode(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return QFile::Permissions(st.st_mode & 0777);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

    QString socketIn(const QTemporaryDir &dir) { return dir.filePath(QStringLiteral("instance.socket")); }

private Q_SLOTS:
    void secondStartRaisesTheFirst()
    {
        SingleInstance first(socketIn(runtime));
        QVERIFY(!first.notifyRunningInstance(200)); // nobody there yet
        QVERIFY(first.listen());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        SingleInstance second(socketIn(runtime));
        QVERIFY(second.notifyRunningInstance());
        QTRY_COMPARE(raised.count(), 1);
    }

    // A copy killed with SIGKILL leaves its socket file behind, with nobody
    // listening: the next start must take it over rather than exit.
    void staleSocketOfAKilledCopyIsTakenOver()
    {
        QTemporaryDir dir;
        const QString path = socketIn(dir);
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRISOLT_TEST_HOLD_SOCKET"), path);
        holder.setProcessEnvironment(environment);
        holder.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readLine(), QByteArray("listening\n"));
        QVERIFY(SingleInstance(path).notifyRunningInstance()); // alive: it answers
        holder.kill();
        QVERIFY(holder.waitForFinished(5000));
        QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFileInfo(path).exists()); // the socket file outlived its owner

        SingleInstance next(path);
        QVERIFY(!next.notifyRunningInstance(200));
        QVERIFY(next.listen());
        QSignalSpy raised(&next, &SingleInstance::raiseRequested);
        QVERIFY(SingleInstance(path).notifyRunningInstance());
        QTRY_COMPARE(raised.count(), 1);
    }

    void closedInstanceRemovesItsSocket()
    {
        const QString path = socketIn(runtime);
        {
            SingleInstance first(path);
            QVERIFY(first.listen());
            QVERIFY(QFileInfo::exists(path));
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    // A copy on its way out lets go of the name while it still runs: the next
    // start is a copy of its own, not a request nobody will answer.
    void releasedInstanceLetsTheNextStartRun()
    {
        QTemporaryDir dir;
        const QString path = socketIn(dir);
        SingleInstance leaving(path);
        QVERIFY(leaving.listen());
        QSignalSpy raised(&leaving, &SingleInstance::raiseRequested);
        leaving.release();
        QVERIFY(!QFileInfo::exists(path));

        SingleInstance next(path);
        QVERIFY(!next.notifyRunningInstance(200));
        QVERIFY(next.listen());
        QCoreApplication::processEvents();
        QCOMPARE(raised.count(), 0);
    }

    // A start made while the last copy quits, still sending what analytics
    // queued to a host that never answers, is not handed to that copy: it
    // comes up with a window of its own.
    void startWhileTheLastCopyQuitsComesUp()
    {
        test::TestEnvironment env;
        PreferencesService::shared().setAnalyticsOptedIn(true);
        test::LoopbackPeer silent;
        silent.answerUnscripted(test::LoopbackPeer::Unscripted::silent);
        QVERIFY(silent.isListening());
        const QString host = silent.baseUrl().toString();

        QProcess last;
        QVERIFY(startProgram(last, host));
        QByteArray lastLog;
        QVERIFY2(logShows(last, lastLog, "first frame"), lastLog.constData());
        QCOMPARE(::kill(pid_t(last.processId()), SIGTERM), 0);
        QVERIFY2(logShows(last, lastLog, "analytics flush at quit"), lastLog.constData());
        // What a start asks first, while the flush still waits.
        QVERIFY(!SingleInstance().notifyRunningInstance());

        QProcess next;
        QVERIFY(startProgram(next, host));
        QByteArray nextLog;
        QVERIFY2(logShows(next, nextLog, "first frame"), nextLog.constData());
        // It may well have ended while the next one came up.
        QVERIFY(last.state() == QProcess::NotRunning || last.waitForFinished(kLaunchTimeoutMs));
        QVERIFY2(last.exitStatus() == QProcess::NormalExit && last.exitCode() == 0, lastLog.constData());
        QTRY_VERIFY(!silent.requests.isEmpty()); // the flush had something to wait for
        QCOMPARE(::kill(pid_t(next.processId()), SIGTERM), 0);
        QVERIFY(next.waitForFinished(kLaunchTimeoutMs));
        nextLog += next.readAllStandardError();
        QVERIFY2(next.exitStatus() == QProcess::NormalExit && next.exitCode() == 0, nextLog.constData());
    }

    // The socket lives where no other user can create it first.
    void socketIsInAPrivateDirectory_data()
    {
        QTest::addColumn<QString>("runtimeMode"); // "" = unset
        QTest::addColumn<bool>("inRuntimeDir");
        QTest::newRow("private runtime dir") << "0700" << true;
        QTest::newRow("runtime dir open to others") << "0777" << false;
        QTest::newRow("no runtime dir") << "" << false;
    }

    void socketIsInAPrivateDirectory()
    {
        QFETCH(QString, runtimeMode);
        QFETCH(bool, inRuntimeDir);
        test::TestEnvironment env;
        QTemporaryDir dir;
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        if (runtimeMode.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            ::chmod(QFile::encodeName(dir.path()).constData(), runtimeMode.toUInt(nullptr, 8));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        }
        const QString path = SingleInstance::defaultSocketPath();
        if (saved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved);

        QVERIFY(path.endsWith(".socket"));
        QVERIFY(!path.startsWith(QDir::tempPath() + "/org.brisolt"));
        const QString parent = QFileInfo(path).path();
        if (inRuntimeDir) {
            QCOMPARE(parent, dir.path());
        } else {
            QCOMPARE(parent, env.home() + "/.cache/brisolt/instance");
            QCOMPARE(mode(parent), QFile::Permissions(0700));
        }
        SingleInstance instance(path);
        QVERIFY(instance.listen());
    }

    void fallbackDirectoryIsClosedAgainWhenOpened()
    {
        QTemporaryDir dir;
        const QString ours = dir.filePath("instance");
        QVERIFY(QDir().mkdir(ours));
        ::chmod(QFile::encodeName(ours).constData(), 0755);
        QCOMPARE(SingleInstance::privateDirectory(ours, true), ours);
        QCOMPARE(mode(ours), QFile::Permissions(0700));
        // Somebody else's place, or a link planted there, is not taken.
        QVERIFY(QFile::link(ours, dir.filePath("link")));
        QVERIFY(SingleInstance::privateDirectory(dir.filePath("link"), true).isEmpty());
        QVERIFY(SingleInstance::privateDirectory("relative/dir", true).isEmpty());
    }

    // What logout sends: the event loop ends normally, so whatever runs after
    // it (saving, removing the socket) still runs.
    void terminationSignalLeavesTheEventLoop()
    {
        TerminationSignals signals_;
        QVERIFY(signals_.installed());
        QSignalSpy received(&signals_, &TerminationSignals::received);
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toInt(), SIGTERM);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("BRISOLT_TEST_HOLD_SOCKET"))
        return holdSocket(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kProgramSwitch) == 0)
        return BrisoltApp::run(1, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SingleInstance.moc"
