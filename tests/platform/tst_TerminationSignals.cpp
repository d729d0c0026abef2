#include "platform/TerminationSignals.h"

#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>

using namespace brisolt;

namespace {

constexpr char kStuckSwitch[] = "--stuck";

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

    void handlersGoWithTheBridge()
    {
        {
            TerminationSignals termination;
        }
        struct sigaction now {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_DFL);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kStuckSwitch) == 0)
        return runStuck(argc, argv);
    QCoreApplication app(argc, argv);
    TestTerminationSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TerminationSignals.moc"
