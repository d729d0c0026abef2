#include "platform/TerminationSignals.h"

#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace brisolt;

namespace {

constexpr char kStuckSwitch[] = "--stuck";
constexpr char kRaiseSwitch[] = "--raise";
constexpr char kQuitSwitch[] = "--quit";

// A program whose GUI thread never comes back to its event loop once it has
// said it is ready.
int runStuck(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TerminationSignals termination(TerminationSignals::programGrace);
    QTimer::singleShot(0, [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        for (volatile bool stuck = true; stuck;) {}
    });
    return QCoreApplication::exec();
}

// Raises the signal once the bridge is in place and says whether it asks
// the program to quit.
int runRaise(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int signal = QByteArray(argv[2]).toInt();
    TerminationSignals termination(TerminationSignals::programGrace);
    ::raise(signal);
    std::fputs(termination.requested() ? "quit\n" : "stayed\n", stdout);
    return 0;
}

// Leaves its event loop as a window's quit does, bounds the end, then either
// hangs in what follows ("stuck") or ends at once ("done").
int runQuit(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool stuck = qstrcmp(argv[2], "stuck") == 0;
    TerminationSignals termination(TerminationSignals::programGrace);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int status = QCoreApplication::exec();
    termination.boundTheEnd();
    std::fputs(termination.graceLeft() ? "bounded\n" : "unbounded\n", stdout);
    std::fflush(stdout);
    for (volatile bool hangs = stuck; hangs;) {}
    return status;
}

} // namespace

// SIGTERM, SIGINT and SIGHUP end the event loop with status 0; one that
// comes before the loop runs (while the windows are made) is kept for
// start-up to ask about, since a quit asked of a loop not yet running is lost.
class TestTerminationSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalBeforeTheLoopIsKept_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void signalBeforeTheLoopIsKept()
    {
        QFETCH(int, signal);
        TerminationSignals termination;
        QVERIFY(termination.installed());
        QSignalSpy received(&termination, &TerminationSignals::received);
        QVERIFY(!termination.requested());
        QCOMPARE(::raise(signal), 0);
        QVERIFY(termination.requested());
        QVERIFY(termination.requested()); // asked again: still so
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toInt(), signal);
    }

    void signalWhileTheLoopRunsEndsIt()
    {
        TerminationSignals termination;
        QSignalSpy received(&termination, &TerminationSignals::received);
        QEventLoop loop;
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        // Not ended by the signal, this loop would end the test by its time limit.
        QCOMPARE(loop.exec(), 0);
        QCOMPARE(received.size(), 1);
        QVERIFY(termination.requested());
    }

    // The program's own watchdog ends it when its GUI thread cannot: the
    // process is gone soon after the signal, ended by that signal.
    void aStuckGuiThreadStillEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aStuckGuiThreadStillEnds()
    {
        QFETCH(int, signal);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStuckSwitch)});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("ready") || child.state() != QProcess::Running, 60000);
        QCOMPARE(child.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
        // Its own bound is programGrace; without the watchdog it would never end.
        QVERIFY(child.waitForFinished(int(TerminationSignals::programGrace.count()) + 2500));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), signal);
    }

    // A quit that is no signal (a window, the tray's Quit) is bounded too:
    // what hangs after the event loop is ended by the watchdog with the
    // quit's status 0, and an end in time is left alone.
    void aQuitIsBoundedToo_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("endedByTheWatchdog");
        QTest::newRow("hangs after the loop") << "stuck" << true;
        QTest::newRow("ends in time") << "done" << false;
    }

    void aQuitIsBoundedToo()
    {
        QFETCH(QString, after);
        QFETCH(bool, endedByTheWatchdog);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kQuitSwitch), after});
        QVERIFY(child.waitForStarted());
        // Without the bound a hang would go on for good.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("bounded"));
        QCOMPARE(child.readAllStandardError().contains("quit: the program did not end within"), endedByTheWatchdog);
    }

    // Started with a hang-up ignored (nohup) or an interrupt ignored (a
    // background job), the program lives through them as asked.
    void anInheritedIgnoreIsKept_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("SIGHUP ignored") << SIGHUP << true << QByteArray("stayed");
        QTest::newRow("SIGINT ignored") << SIGINT << true << QByteArray("stayed");
        QTest::newRow("SIGHUP") << SIGHUP << false << QByteArray("quit");
    }

    void anInheritedIgnoreIsKept()
    {
        QFETCH(int, signal);
        QFETCH(bool, ignored);
        QFETCH(QByteArray, answer);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (ignored)
            child.setChildProcessModifier([signal] { ::signal(signal, SIG_IGN); });
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kRaiseSwitch), QString::number(signal)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.readAllStandardOutput().trimmed(), answer);
    }

    // Stderr a pipe that nobody reads and that is full: the watchdog's own
    // line cannot go, and the process ends all the same.
    void aFullStderrDoesNotHoldTheEnd()
    {
        int line[2];
        QCOMPARE(::pipe2(line, O_CLOEXEC), 0);
        const auto closeLine = qScopeGuard([&line] {
            ::close(line[0]);
            ::close(line[1]);
        });
        QProcess child;
        child.setChildProcessModifier([&line] { ::dup2(line[1], STDERR_FILENO); });
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStuckSwitch)});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("ready") || child.state() != QProcess::Running, 60000);
        QCOMPARE(child.state(), QProcess::Running);
        // Filled through a description of its own: the child's stays blocking.
        const int filler =
            ::open(QByteArray("/proc/self/fd/" + QByteArray::number(line[1])).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(filler >= 0);
        const QByteArray block(4096, 'x');
        while (::write(filler, block.constData(), size_t(block.size())) > 0) {}
        while (::write(filler, block.constData(), 1) > 0) {}
        QCOMPARE(errno, EAGAIN);
        ::close(filler);
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QVERIFY(child.waitForFinished(int(TerminationSignals::programGrace.count()) + 2500));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), SIGTERM);
    }

    // What each signal did before comes back with the bridge's end.
    void handlersGoWithTheBridge()
    {
        struct sigaction before {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &before), 0);
        {
            TerminationSignals termination;
            struct sigaction during {};
            QCOMPARE(::sigaction(SIGTERM, nullptr, &during), 0);
            QVERIFY(during.sa_handler != before.sa_handler);
        }
        struct sigaction now {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &now), 0);
        QVERIFY(now.sa_handler == before.sa_handler);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kStuckSwitch) == 0)
        return runStuck(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], kRaiseSwitch) == 0)
        return runRaise(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], kQuitSwitch) == 0)
        return runQuit(argc, argv);
    QCoreApplication app(argc, argv);
    TestTerminationSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TerminationSignals.moc"
