/*
 * Exercises TopUpService directly: creating a checkout session, opening its URL, polling the
 * balance until it rises, and the timeout, cancel, refusal and failure paths. The fixture injects
 * the wait between balance checks through Timing::sleep. That wait either advances the test clock
 * at once or parks until a SleepGate is opened, so tests run quickly and can act in the middle of
 * a wait. Served balances are read in order, the first by the baseline refresh at the start.
 * Durations in analytics come from the test clock, so each one is a count of poll intervals or
 * explicit advances.
 */
#include "BackendFixtures.h"
#include "app/PreferencesService.h"
#include "backend/BalanceService.h"
#include "backend/TopUpService.h"
#include "backend/TopUpUIState.h"
#include "platform/UserDefaults.h"

#include "RecordingDesktopServices.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QCoroSignal>
#include <QtTest>

using namespace brisolt;
using namespace std::chrono_literals;
using Phase = TopUpService::Phase;
using State = TopUpService::State;

namespace {

// A poll interval passes on the test clock at once.
QCoro::Task<> passOnClock(test::TestClock *clock, int *sleeps, std::chrono::milliseconds interval)
{
    // The wait is counted before the clock moves so tests can check how many waits were started;
    // the zero-length sleep still sends each poll through the event loop.
    ++*sleeps;
    clock->advanceMs(interval.count());
    co_await QCoro::sleepFor(0ms);
}

// A poll interval that lasts until the test opens the gate, so it can act
// while the service waits.
class SleepGate : public QObject {
    Q_OBJECT
public:
    // Counts gated waits that have resumed, so a test can tell that a pending wait ended.
    int woken = 0;
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// The wait is counted when it starts, before it blocks on the gate; the interval is ignored, so
// the test clock never moves during a gated wait.
QCoro::Task<> passWhenOpened(SleepGate *gate, int *sleeps, std::chrono::milliseconds)
{
    ++*sleeps;
    co_await qCoro(gate, &SleepGate::opened);
    ++gate->woken;
}

struct Fixture : test::CreditsFixture {
    test::RecordingDesktopServices desktop;
    int sleeps = 0;
    int snapshots = 0;
    SleepGate gate;
    std::unique_ptr<TopUpService> topUp;

    // gatedWaits picks which sleep the service gets; either way the default checkout answer is
    // session cs_1 at pay.example/c/1.
    explicit Fixture(bool gatedWaits = false)
    {
        TopUpService::Timing timing;
        if (gatedWaits)
            timing.sleep = [this](std::chrono::milliseconds d) { return passWhenOpened(&gate, &sleeps, d); };
        else
            timing.sleep = [this](std::chrono::milliseconds d) { return passOnClock(&clock, &sleeps, d); };
        // The callback only counts its calls in snapshots; tests expect one call after a success
        // and none after a timeout.
        topUp = std::make_unique<TopUpService>(
            client(), *balance, preferences, desktop, recorded.tracker(), [this] { ++snapshots; }, clock, timing);
        peer.respond("/checkout/session", 200, "{\"url\": \"https://pay.example/c/1\", \"sessionId\": \"cs_1\"}");
    }

    void start(TopUpSource source = TopUpSource::Settings) { QCoro::waitFor(topUp->startCheckout(source)); }
    QStringList topUpEvents() const
    {
        // balance.warning_shown is removed so that comparisons see only the sequence of top-up
        // events.
        QStringList out = recorded.names();
        out.removeAll("balance.warning_shown");
        return out;
    }
};

} // namespace

class TestTopUpService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void risingBalanceCompletesTheTopUp()
    {
        Fixture f;
        f.serveBalances({120, 120, 120, 1120}); // the first answers the baseline refresh
        f.start(TopUpSource::ZeroModal);
        QCOMPARE(f.topUp->state(), State::waiting("cs_1"));
        QCOMPARE(f.desktop.openedUrls, QList<QUrl>{QUrl("https://pay.example/c/1")});

        QTRY_COMPARE(f.topUp->phase(), Phase::succeeded);
        QCOMPARE(f.topUp->state(), State::succeeded(1000));
        // The baseline reads 120, then the polls read 120, 120 and 1120. That gives three waits,
        // 1120 − 120 = 1000 credits granted and 3 × 4000 ms on the clock since the start.
        QCOMPARE(f.sleeps, 3);
        QVERIFY(!f.topUp->isPolling());
        QVERIFY(!f.topUp->initiatedAtMs());
        QVERIFY(f.preferences.hasToppedUp());
        QCOMPARE(f.snapshots, 1);

        QCOMPARE(f.topUpEvents(), (QStringList{"topup.initiated", "topup.checkout_opened", "topup.completed"}));
        QCOMPARE(f.recorded.first("topup.initiated").value("source").toString(), "zero_modal");
        const QJsonObject completed = f.recorded.first("topup.completed");
        QCOMPARE(completed.value("amount_pence").toInteger(), 1000);
        QCOMPARE(completed.value("credits_granted").toInteger(), 1000);
        QCOMPARE(completed.value("is_first_topup").toBool(), true);
        QCOMPARE(completed.value("time_from_initiated_ms").toInteger(), 3 * 4000);

        // The next one is not the first, and amount_pence stays fixed.
        f.recorded.events.clear();
        // Baseline 1120 and one poll at 1370 give 250 credits; with hasToppedUp already set, this
        // completion is not the first.
        f.serveBalances({1120, 1370});
        f.start();
        QTRY_COMPARE(f.topUp->phase(), Phase::succeeded);
        const QJsonObject second = f.recorded.first("topup.completed");
        QCOMPARE(second.value("is_first_topup").toBool(), false);
        QCOMPARE(second.value("credits_granted").toInteger(), 250);
        QCOMPARE(second.value("amount_pence").toInteger(), 1000);
    }

    void baselineIsTheFreshBalanceNotTheCachedOne()
    {
        Fixture f;
        // Nothing cached: a stale baseline of 0 would call the existing 500 a purchase.
        f.serveBalances({500, 500, 510});
        f.start();
        QTRY_COMPARE(f.topUp->phase(), Phase::succeeded);
        QCOMPARE(f.topUp->state(), State::succeeded(10));
        // Baseline 500, a poll at 500, then 510: two waits and 10 credits.
        QCOMPARE(f.sleeps, 2);
    }

    void flatBalanceTimesOutToIdle()
    {
        Fixture f;
        f.serveBalances({40});
        f.start();
        // The generous real-time timeout allows for all 150 waits, each still passing through the
        // event loop even though the clock jumps.
        QTRY_COMPARE_WITH_TIMEOUT(f.topUp->phase(), Phase::idle, 60000);
        QCOMPARE(f.sleeps, 600 / 4); // one balance check every 4 s for 600 s
        QVERIFY(!f.topUp->isPolling());
        QVERIFY(!f.topUp->initiatedAtMs());
        QCOMPARE(f.topUpEvents(), (QStringList{"topup.initiated", "topup.checkout_opened", "error.topup_failed"}));
        QCOMPARE(f.recorded.first("error.topup_failed").value("category").toString(), "webhook_timeout");
        // A timeout leaves the top-up flag unset and never calls the snapshot callback.
        QVERIFY(!f.preferences.hasToppedUp());
        QCOMPARE(f.snapshots, 0);
    }

    void secondStartWhileBusyDoesNothing()
    {
        Fixture f(true);
        f.serveBalances({40});
        // While the session is being created...
        QCoro::Task<> first = f.topUp->startCheckout(TopUpSource::Settings);
        // Not awaited, the first call is suspended while creating the session, so the next start
        // arrives in that phase and must be ignored.
        QCOMPARE(f.topUp->phase(), Phase::creatingSession);
        f.start(TopUpSource::BalanceWarning);
        QCoro::waitFor(first);
        QCOMPARE(f.topUp->phase(), Phase::waiting);
        // ...and while waiting for the balance.
        f.start(TopUpSource::BalanceWarning);
        // Neither extra start adds a session request, an initiated event or an opened URL.
        QCOMPARE(f.peer.requestsTo("/checkout/session").size(), 1);
        QCOMPARE(f.recorded.named("topup.initiated").size(), 1);
        QCOMPARE(f.desktop.openedUrls.size(), 1);

        // One poll: the balance is checked once the interval has passed.
        QCOMPARE(f.sleeps, 1);
        f.gate.open();
        // Opening the gate ends the first wait. The service then checks the balance and starts a
        // second wait, which parks on the gate again.
        QTRY_COMPARE(f.sleeps, 2);
        QCOMPARE(f.peer.requestsTo("/balance").size(), 2); // the baseline and the poll

        // Cancelling stops the polling and reports how long the user waited.
        f.clock.advanceMs(2500);
        f.topUp->cancel();
        QCOMPARE(f.topUp->state(), State::idle());
        QVERIFY(!f.topUp->isPolling());
        const auto cancelled = f.recorded.named("topup.cancelled");
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(cancelled[0].properties()->value("time_from_initiated_ms").toInteger(), 2500);
        // The interval under way ends, and no balance check follows it.
        QSignalSpy checks(f.balance.get(), &BalanceService::isLoadingChanged);
        f.gate.open();
        // The second wait resumes after the cancel, but no balance check and no third wait follow
        // it.
        QTRY_COMPARE(f.gate.woken, 2);
        QCOMPARE(checks.count(), 0);
        QCOMPARE(f.sleeps, 2);

        f.topUp->cancel(); // nothing running, nothing to report
        QCOMPARE(f.recorded.named("topup.cancelled").size(), 1);
    }

    // Each row must be rejected before anything is opened: a non-https scheme, a script or file
    // URL, an https URL with no host, or no URL at all.
    void unusableCheckoutUrlIsRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain http") << "http://pay.example/c/1";
        QTest::newRow("script") << "javascript:alert(1)";
        QTest::newRow("local file") << "file:///etc/passwd";
        QTest::newRow("not an address") << "https://";
        QTest::newRow("empty") << "";
    }

    void unusableCheckoutUrlIsRefused()
    {
        QFETCH(QString, url);
        Fixture f;
        f.peer.respond("/checkout/session", 200, "{\"url\": \"" + url.toUtf8() + "\", \"sessionId\": \"cs_2\"}");
        f.start();
        // The rejection lands before start returns, with no checkout_opened event and the
        // checkout_creation category.
        QCOMPARE(f.topUp->state(), State::failed("Backend returned an invalid checkout URL"));
        QVERIFY(f.desktop.openedUrls.isEmpty());
        QCOMPARE(f.topUpEvents(), (QStringList{"topup.initiated", "error.topup_failed"}));
        QCOMPARE(f.recorded.first("error.topup_failed").value("category").toString(), "checkout_creation");
    }

    void failedSessionKeepsItsStartForCancel()
    {
        Fixture f;
        // A 402 on the session request becomes the failure text "Out of credits". The start time
        // is kept, so a later cancel still reports how long it has been.
        f.peer.respond("/checkout/session", 402);
        f.start();
        QCOMPARE(f.topUp->state(), State::failed("Out of credits"));
        QVERIFY(f.topUp->initiatedAtMs());
        QCOMPARE(f.topUpEvents(), (QStringList{"topup.initiated", "error.topup_failed"}));
        f.clock.advanceMs(700);
        f.topUp->cancel();
        QCOMPARE(f.recorded.first("topup.cancelled").value("time_from_initiated_ms").toInteger(), 700);
        QCOMPARE(f.topUp->phase(), Phase::idle);

        // A new start after a failure is a fresh checkout with a fresh clock.
        f.peer.respond("/checkout/session", 200, "{\"url\": \"https://pay.example/c/3\", \"sessionId\": \"cs_3\"}");
        // The fresh start reads 0 as its baseline, then 0 and 50 over two polls, so completion
        // reports 2 × 4000 ms measured from the new start.
        f.serveBalances({0, 0, 50});
        f.start();
        QCOMPARE(f.recorded.named("topup.initiated").size(), 2);
        QTRY_COMPARE(f.topUp->phase(), Phase::succeeded);
        QCOMPARE(f.recorded.first("topup.completed").value("time_from_initiated_ms").toInteger(), 2 * 4000);
    }
};

QTEST_GUILESS_MAIN(TestTopUpService)
#include "tst_TopUpService.moc"
