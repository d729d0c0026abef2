#include "platform/WorkerPool.h"

#include <QtTest>

#include <atomic>

using namespace brisolt;

// The program's end stops every pool: a job that waits is woken, a call that
// cannot look at the flag is cut short through the pool's hook, and nothing
// runs on a pool after that, also on one first made later.
class TestWorkerPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
