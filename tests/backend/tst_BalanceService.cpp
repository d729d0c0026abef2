/*
 * Tests BalanceService through test::CreditsFixture, which wires a balance service to a loopback
 * peer, a test clock, a UI state object and recorded analytics events. The local Fixture adds
 * refresh(), which waits for one refresh to finish, and serve(), which scripts a /balance answer.
 * Tests check stored credits, lastFetch, lastError, the loading signal, warning events per credit
 * band and what is logged. Scripted answers, refreshes and spends run in order, so each assertion
 * follows from the ones before.
 */
#include "BackendFixtures.h"
#include "app/PreferencesService.h"
#include "backend/BalanceService.h"
#include "backend/TopUpUIState.h"
#include "platform/UserDefaults.h"

#include "GatedSecretStore.h"
#include "LoopbackPeer.h"
#include "RecordingLogSink.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

namespace {

struct Fixture : test::CreditsFixture {
    using CreditsFixture::CreditsFixture;
    // Blocks until the refresh coroutine finishes, so its effects are visible on the next line.
    void refresh() { QCoro::waitFor(balance->refresh()); }
    // Scripts a single /balance reply with the given credits.
    void serve(qint64 credits) { serveBalances({credits}); }
};

} // namespace

class TestBalanceService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // isLoadingChanged fires twice, once on entering loading and once on leaving it. 120 is above
    // the highest band, so no warning is recorded.
    void refreshStoresTheBalance()
    {
        Fixture f;
        f.serve(120);
        QSignalSpy loading(f.balance.get(), &BalanceService::isLoadingChanged);
        f.refresh();
        QCOMPARE(f.balance->credits(), std::optional<qint64>(120));
        QCOMPARE(f.balance->lastFetch()->toMSecsSinceEpoch(), f.clock.nowMs());
        QVERIFY(!f.balance->lastError());
        QVERIFY(!f.balance->isLoading());
        QCOMPARE(loading.count(), 2);
        QCOMPARE(f.peer.requests.value(0).header("x-dev-user-id"), QByteArray("dev-1"));
        QVERIFY(f.recorded.events.isEmpty()); // above every band
    }

    // Fixture(false) starts signed out. The refresh reports "Not signed in" and keeps credits
    // unknown without contacting the peer.
    void signedOutRefreshSendsNothing()
    {
        Fixture f(false);
        f.serve(5);
        f.refresh();
        QVERIFY(!f.balance->credits());
        QCOMPARE(f.balance->lastError(), std::optional<QString>("Not signed in"));
        QVERIFY(f.peer.requests.isEmpty());
    }

    // At launch the identity is still in the keyring, which may answer late
    // (waiting to be unlocked): the refresh waits for it instead of finding
    // nobody signed in, so the first balance is known without a route.
    void aRefreshWaitsForTheStoredIdentity()
    {
        test::AccountFixture account;
        test::GatedSecretStore keyring;
        keyring.items.items.insert(QStringLiteral("dev.user_id"), QStringLiteral("dev-1"));
        account.preferences.setUseDevAuth(true);
        Keychain::setStore(&keyring);
        test::LoopbackPeer peer;
        peer.script("/balance", {{200, "{\"credits\": 7}", {}}});
        TopUpUIState ui;
        test::RecordedEvents recorded;
        AuthService auth(account.preferences, account.clock, true);
        BalanceService balance(auth, ui,
                               BackendClient(
                                   peer.baseUrl(), [&auth] { return auth.authHeader(); }, nullptr, test::noWait),
                               recorded.tracker(), account.clock);

        QCoro::Task<> refreshing = balance.refresh();
        // Waits until the keyring has been asked once. The refresh must still be pending, with no
        // error, because it is waiting on the keyring rather than failing.
        QTRY_COMPARE(keyring.calls(), 1);
        QVERIFY(!refreshing.isReady());
        QVERIFY(!balance.lastError());
        // Releasing the keyring lets the pending lookup and then the request complete.
        keyring.open();
        QCoro::waitFor(std::move(refreshing));
        QCOMPARE(balance.credits(), std::optional<qint64>(7));
        QVERIFY(!balance.lastError());
        QCOMPARE(peer.requests.size(), 1);
        QCOMPARE(peer.requests.first().header("x-dev-user-id"), QByteArray("dev-1"));
        // Keychain's store is process-wide, so it is cleared before keyring goes out of scope.
        Keychain::setStore(nullptr);
    }

    // Trace: 60 is above every band (no event); 40 enters 11-50; 35 stays in it; 8 enters 1-10;
    // the second 8 stays; 0 enters "0"; 70 leaves all bands; 5 enters 1-10 again. That makes four
    // events.
    void warningsFireOncePerBandEntered()
    {
        Fixture f;
        QStringList bands;
        for (qint64 credits : {60, 40, 35, 8, 8, 0, 70, 5}) {
            f.serve(credits);
            f.refresh();
        }
        for (const AnalyticsEvent &e : f.recorded.named("balance.warning_shown"))
            bands.append(e.properties()->value("balance_bucket").toString());
        QCOMPARE(bands, (QStringList{"11-50", "1-10", "0", "1-10"}));
        QCOMPARE(f.recorded.events.size(), 4);
    }

    // A 404 means no balance yet. It is stored as 0 with lastFetch set and no error, yet it raises
    // no "0" warning and leaves the AI-unavailable banner up.
    void missingBalanceIsZeroWithoutWarning()
    {
        Fixture f;
        f.ui.setShowAIUnavailableBanner(true);
        f.peer.respond("/balance", 404, "no balance");
        f.refresh();
        QCOMPARE(f.balance->credits(), std::optional<qint64>(0));
        QVERIFY(f.balance->lastFetch());
        QVERIFY(!f.balance->lastError());
        QVERIFY(f.recorded.events.isEmpty());
        QVERIFY(f.ui.showAIUnavailableBanner()); // only a real balance lowers it
        QCOMPARE(f.peer.requests.size(), 1);
    }

    void successLowersTheAIUnavailableBanner()
    {
        Fixture f;
        f.ui.setShowAIUnavailableBanner(true);
        f.serve(100);
        f.refresh();
        QVERIFY(!f.ui.showAIUnavailableBanner());
    }

    // A 401 surfaces as "Not signed in" and logs nothing. Other failures log one line, with a
    // server body masked as <private>.
    void failuresKeepTheLastBalance_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("logged");
        QTest::newRow("401") << 401 << "Not signed in"
                             << "";
        QTest::newRow("402") << 402 << "Out of credits"
                             << "refresh failed err=Out of credits";
        QTest::newRow("503") << 503 << "HTTP 503: overloaded"
                             << "refresh failed err=HTTP 503: <private>";
        QTest::newRow("429") << 429 << "Rate limited"
                             << "refresh failed err=Rate limited";
    }

    // A failed refresh after a good one keeps both the old credits and the old fetch time; only
    // lastError changes.
    void failuresKeepTheLastBalance()
    {
        QFETCH(int, status);
        QFETCH(QString, logged);
        test::RecordingLogSink logs;
        Fixture f;
        f.serve(30);
        f.refresh();
        const auto fetched = f.balance->lastFetch();
        f.peer.respond("/balance", status, "overloaded");
        f.refresh();
        QCOMPARE(f.balance->credits(), std::optional<qint64>(30));
        QCOMPARE(f.balance->lastFetch(), fetched);
        QTEST(f.balance->lastError().value_or(QString()), "lastError");
        QCOMPARE(logs.messages("balance"), logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    // A transport failure gives a "Network error: " description and exactly one balance log line
    // for the whole refresh.
    void networkFailureIsDescribed()
    {
        const QUrl dead = test::closedPortURL();
        test::RecordingLogSink logs;
        Fixture f(true, dead);
        f.refresh();
        QVERIFY(f.balance->lastError()->startsWith("Network error: "));
        QCOMPARE(logs.messages("balance").size(), 1);
    }

    // Spending lowers the known balance straight away. With no balance known it changes nothing,
    // and 3 minus 5 stops at 0 rather than going negative. The bands entered along the way record
    // 11-50, 1-10 and 0 in that order.
    void spendingShowsTheCostAtOnce()
    {
        Fixture f;
        f.balance->spend(1);
        QVERIFY(!f.balance->credits()); // nothing known, nothing spent

        f.serve(11);
        f.refresh();
        QCOMPARE(f.recorded.names(), QStringList{"balance.warning_shown"});
        f.balance->spend(1);
        QCOMPARE(f.balance->credits(), std::optional<qint64>(10));
        f.serve(3);
        f.refresh();
        f.balance->spend(5);
        QCOMPARE(f.balance->credits(), std::optional<qint64>(0));
        QStringList bands;
        for (const AnalyticsEvent &e : f.recorded.events)
            bands.append(e.properties()->value("balance_bucket").toString());
        QCOMPARE(bands, (QStringList{"11-50", "1-10", "0"}));
    }
};

QTEST_GUILESS_MAIN(TestBalanceService)
#include "tst_BalanceService.moc"
