#include "platform/WorkerPool.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <optional>

using namespace brisolt;

namespace {

// The name the system shows for the calling thread.
QByteArray threadName()
{
    QFile comm(QStringLiteral("/proc/thread-self/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

QCoro::Task<> awaitInto(QFuture<int> future, std::optional<int> *into)
{
    *into = co_await future;
}

} // namespace

// The program's end stops every pool: a job that waits is woken, a call that
// cannot look at the flag is cut short through the pool's hook, a job not
// begun is dropped with its future answered, and nothing runs on a pool after
// that, also on one first made later. A thread that holds up the end shows
// which pool it is of.
class TestWorkerPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void threadsCarryThePoolsName()
    {
        WorkerPool decoding("detail decode", 2);
        QCOMPARE(decoding.run(&threadName).result(), QByteArray("detail decode"));
        // The system keeps 15 bytes of a name.
        WorkerPool longer("a pool with a long name");
        QCOMPARE(longer.run(&threadName).result(), QByteArray("a pool with a l"));
    }

    // Jobs queued behind one under way are not run by the stop, whose wait is
    // for the one under way only; whoever waits on a dropped job's future,
    // blocking or as a coroutine, gets its `otherwise`, not a hang.
    void theStopDropsJobsNotBegun()
    {
        WorkerPool pool("one at a time");
        std::atomic<bool> begun = false;
        QFuture<bool> underWay = pool.run([&] {
            begun = true;
            return pool.rest(600000);
        });
        std::atomic<int> ran = 0;
        QFuture<int> queued = pool.run([&ran] { return ++ran; }, -1);
        QFuture<void> queuedVoid = pool.run([&ran] { ++ran; });
        QVERIFY(pool.start([&ran] { ++ran; }));
        std::optional<int> awaited;
        QCoro::Task<> awaiting = awaitInto(queued, &awaited);
        QTRY_VERIFY(begun);

        pool.stop();
        QCOMPARE(ran.load(), 0);
        QVERIFY(underWay.isFinished());
        QCOMPARE(underWay.result(), false);
        QVERIFY(queued.isFinished() && queuedVoid.isFinished());
        QCOMPARE(queued.result(), -1);
        QVERIFY(!queuedVoid.isCanceled());
        QTRY_VERIFY(awaited.has_value());
        QCOMPARE(*awaited, -1);
        QVERIFY(awaiting.isReady());
    }

    void theEndStopsEveryPool()
    {
        WorkerPool resting("resting");
        WorkerPool hooked("hooked", 2);
        std::atomic<bool> cutShort = false;
        hooked.setStopHook([&cutShort] { cutShort = true; });
        // Far longer than the test may take: only the stop ends the wait.
        QFuture<bool> rested = resting.run([&resting] { return resting.rest(600000); });
        QFuture<bool> waited = hooked.run([&cutShort] {
            while (!cutShort) {}
            return true;
        });
        QVERIFY(!hooked.waitForDone(std::chrono::milliseconds(10)));

        WorkerPool::stopAll();
        // Joined: both jobs have ended by now.
        QVERIFY(rested.isFinished() && waited.isFinished());
        QCOMPARE(rested.result(), false);
        QVERIFY(resting.stopping() && hooked.stopping());

        WorkerPool later("later");
        QVERIFY(later.stopping());
        bool ran = false;
        QCOMPARE(later.run([&ran] { return ran = true; }, false).result(), false);
        QVERIFY(!later.start([&ran] { ran = true; }));
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "tst_WorkerPool.moc"
