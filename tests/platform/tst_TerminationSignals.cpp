#include "platform/TerminationSignals.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>

using namespace brisolt;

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

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_TerminationSignals.moc"
