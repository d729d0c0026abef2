/*
 * Tests BackendDebugPanel, built by Fixture over CreditsViewsFixture's preferences, auth, balance,
 * top-up service, UI state and clock, with backend use on and a fixed endpoint URL. The static
 * balanceText and balanceTone are checked from a data table against a fixed now. The other tests
 * drive the development identity, sign-out, the top-up explainer and a checkout. Work the panel
 * hands to the secret store or the services finishes later, so those checks poll with QTRY.
 */
#include "settings/BackendDebugPanel.h"

#include "CreditsViewsFixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;
using Tone = BackendDebugPanel::Tone;
using Phase = TopUpService::Phase;

namespace {

struct Fixture : CreditsViewsFixture {
    std::unique_ptr<BackendDebugPanel> panel;

    // signedIn goes to the base fixture; developerSwitches is passed to the panel through
    // Services.
    explicit Fixture(bool signedIn = true, bool developerSwitches = true)
        : CreditsViewsFixture(signedIn)
    {
        // Backend use is turned on before the panel is built.
        preferences.setUseBackend(true);
        panel = std::make_unique<BackendDebugPanel>(BackendDebugPanel::Services{
            preferences, *auth, *balance, *topUp, ui, clock, QUrl(QStringLiteral("https://api.brisolt.example/v1/")), developerSwitches});
    }
};

} // namespace

class TestBackendDebugPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void balanceTextAndTone_data()
    {
        QTest::addColumn<QVariant>("credits");
        QTest::addColumn<int>("fetchedSecondsAgo"); // -1: never fetched
        QTest::addColumn<QString>("text");
        QTest::addColumn<Tone>("tone");
        // An unknown balance shows an em dash whatever the fetch time.
        QTest::newRow("unknown") << QVariant() << 45 << QStringLiteral("\u2014") << Tone::Primary;
        // Zero is red and names the on-device fallback.
        QTest::newRow("none left") << QVariant(0) << -1 << QStringLiteral("0 credits \u00B7 routing falls back to on-device") << Tone::Red;
        // Across the rows the age shows at 31 s and 45 s but not at 30 s or 0 s, and 1, 7 and 10
        // credits are all orange.
        QTest::newRow("one") << QVariant(1) << 30 << QStringLiteral("1 credit") << Tone::Orange;
        QTest::newRow("few") << QVariant(7) << 0 << QStringLiteral("7 credits") << Tone::Orange;
        QTest::newRow("ten is still few") << QVariant(10) << -1 << QStringLiteral("10 credits") << Tone::Orange;
        QTest::newRow("plenty, 45 s ago") << QVariant(250) << 45 << QStringLiteral("250 credits \u00B7 45s ago") << Tone::Primary;
        // A negative balance is orange, not red.
        QTest::newRow("negative") << QVariant(-3) << 31 << QStringLiteral("-3 credits \u00B7 31s ago") << Tone::Orange;
    }
    void balanceTextAndTone()
    {
        QFETCH(QVariant, credits);
        QFETCH(int, fetchedSecondsAgo);
        QFETCH(QString, text);
        QFETCH(Tone, tone);
        const qint64 now = 1'800'000'000'000LL;
        // An invalid QVariant stands for an unknown balance.
        const std::optional<qint64> value = credits.isValid() ? std::optional(credits.toLongLong()) : std::nullopt;
        // Part of a second more is still the same whole second.
        const std::optional<QDateTime> fetched = fetchedSecondsAgo < 0
            ? std::nullopt
            : std::optional(QDateTime::fromMSecsSinceEpoch(now - fetchedSecondsAgo * 1000 - 999, Qt::UTC));
        QCOMPARE(BackendDebugPanel::balanceText(value, fetched, now), text);
        QCOMPARE(BackendDebugPanel::balanceTone(value), tone);
    }

    // The field keeps what was typed; the stored id is trimmed.
    void savingTheDevelopmentIdTrimsIt()
    {
        // The panel starts signed out.
        Fixture f(false);
        f.preferences.setUseDevAuth(true);
        QVERIFY(f.panel->showsDevIdentity());
        QVERIFY(!f.panel->isSignedIn());
        QCOMPARE(f.panel->activeDevIdText(), QStringLiteral("\u2014"));
        QSignalSpy changed(f.panel.get(), &BackendDebugPanel::changed);

        f.panel->setDevUserIdInput(QStringLiteral("  4C3E-dev \n"));
        QVERIFY(f.panel->canSaveDevUserId());
        f.panel->saveDevUserId();
        // The trimmed id reaches the secret store later, hence the polling.
        QTRY_COMPARE(f.secrets.items.value(QStringLiteral("dev.user_id")), QStringLiteral("4C3E-dev"));
        QCOMPARE(f.auth->devUserId(), std::optional<QString>(QStringLiteral("4C3E-dev")));
        QCOMPARE(f.panel->devUserIdInput(), QStringLiteral("  4C3E-dev \n"));
        QCOMPARE(f.panel->activeDevIdText(), QStringLiteral("4C3E-dev"));
        // Signed in by the development identity, without a balance fetch.
        QVERIFY(f.panel->isSignedIn());
        QCOMPARE(f.panel->authenticatedText(), QStringLiteral("yes"));
        QVERIFY(!changed.isEmpty());
        // Saving the id starts no balance fetch.
        QVERIFY(!f.balance->isLoading());
    }

    // Blanks are no identity: saving them removes the id instead of storing "".
    void savingBlanksRemovesTheDevelopmentId()
    {
        Fixture f;
        QVERIFY(f.panel->isSignedIn());
        // Whitespace alone can still be saved, and saving it clears the id.
        f.panel->setDevUserIdInput(QStringLiteral("   "));
        QVERIFY(f.panel->canSaveDevUserId());
        f.panel->saveDevUserId();
        QTRY_VERIFY(!f.secrets.items.contains(QStringLiteral("dev.user_id")));
        QCOMPARE(f.auth->devUserId(), std::nullopt);
        QVERIFY(!f.panel->isSignedIn());
        f.panel->setDevUserIdInput(QString());
        // An empty field cannot be saved.
        QVERIFY(!f.panel->canSaveDevUserId());
    }

    void signOutClearsTheDevelopmentId()
    {
        Fixture f;
        // Loading fills the field from the stored id, dev-1, and the balance later reads 5
        // credits.
        f.panel->loadOnAppear();
        QCOMPARE(f.panel->devUserIdInput(), QStringLiteral("dev-1"));
        QTRY_COMPARE(f.panel->balanceText(), QStringLiteral("5 credits"));

        f.panel->signOut();
        QCOMPARE(f.panel->activeDevIdText(), QStringLiteral("\u2014"));
        QCOMPARE(f.panel->authenticatedText(), QStringLiteral("no"));
        QTRY_VERIFY(!f.secrets.items.contains(QStringLiteral("dev.user_id")));
        // The field keeps its text until the section shows again.
        QCOMPARE(f.panel->devUserIdInput(), QStringLiteral("dev-1"));
        f.panel->loadOnAppear();
        QCOMPARE(f.panel->devUserIdInput(), QString());
    }

    // Without developer switches there is no development identity to show or save.
    void releaseBuildHasNoDevelopmentIdentity()
    {
        // Signed out and without developer switches.
        Fixture f(false, false);
        f.preferences.setUseDevAuth(true);
        QVERIFY(!f.panel->developerSwitches());
        QVERIFY(!f.panel->showsDevIdentity());
        f.panel->setDevUserIdInput(QStringLiteral("dev-2"));
        f.panel->saveDevUserId();
        // Nothing lands in the secret store and auth holds no id.
        QTRY_VERIFY(!f.secrets.items.contains(QStringLiteral("dev.user_id")));
        QCOMPARE(f.auth->devUserId(), std::nullopt);
    }

    // The idle button only raises the library window's explainer.
    void topUpRaisesTheExplainerAndStartsNothing()
    {
        Fixture f;
        // Preset to another source so the switch to Settings shows the panel set it.
        f.ui.setTopUpExplainerSource(TopUpSource::ZeroModal);
        f.panel->topUp();
        QVERIFY(f.ui.showTopUpExplainer());
        QCOMPARE(f.ui.topUpExplainerSource(), TopUpSource::Settings);
        QCOMPARE(f.panel->topUpState(), QStringLiteral("idle"));
        // No analytics event is recorded, since no checkout started.
        QVERIFY(f.recorded.named(QStringLiteral("topup.initiated")).isEmpty());
    }

    void retryStartsACheckoutThatSucceeds()
    {
        Fixture f;
        // Balances are served in turn; the +1000 in the success text is 1005 minus the starting 5.
        f.serveBalances({5, 5, 1005});
        f.panel->retryTopUp();
        // The phase changes at once, before any reply.
        QCOMPARE(f.panel->topUpPhase(), Phase::creatingSession);
        QTRY_COMPARE(f.panel->topUpState(), QStringLiteral("succeeded"));
        QCOMPARE(f.panel->toppedUpText(), QStringLiteral("Topped up \u2014 +1000 credits"));
        // The initiation event records settings as its source.
        QCOMPARE(f.recorded.first(QStringLiteral("topup.initiated")).value(QStringLiteral("source")).toString(),
                 QStringLiteral("settings"));
        f.panel->cancelTopUp();
        // Cancelling after success returns to idle.
        QCOMPARE(f.panel->topUpPhase(), Phase::idle);
    }

    void endpointCaptionNamesTheBackendHost()
    {
        Fixture f;
        // The caption names the host of the endpoint URL given to the panel.
        QVERIFY(f.panel->endpointCaption().contains(QStringLiteral("calls flow through api.brisolt.example. The Anthropic")));
    }
};

QTEST_MAIN(TestBackendDebugPanel)
#include "tst_BackendDebugPanel.moc"
