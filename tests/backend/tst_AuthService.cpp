/*
 * Tests how AuthService builds its identity from the secret store, preferences and a test clock. A
 * development user id counts only in developer builds with the switch on and a non-blank id. A
 * stored session counts only with a token and an expiry text that parses to a finite time still
 * ahead of the clock. Other tests cover sign-out, moving a legacy API key from UserDefaults into
 * the keychain, setting and clearing that key when writes fail, and a keyring that answers late.
 * Each test builds a fresh fixture, whose in-memory store serves as the keychain while the fixture
 * lives, seeds that store, and only then starts the service.
 */
#include "BackendFixtures.h"
#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "platform/UserDefaults.h"

#include "GatedSecretStore.h"
#include "RecordingLogSink.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

namespace {

// Adds a seconds view of the test clock, because stored expiries are written as seconds, while the
// clock counts milliseconds.
struct Fixture : test::AccountFixture {
    double nowSeconds() const { return double(clock.nowMs()) / 1000.0; }
    // Returns the service only after its stored values have loaded, so the checks that follow see
    // the seeded data.
    std::unique_ptr<AuthService> start(bool developerSwitches = true) { return startAuth(developerSwitches); }
};

using OptionalText = std::optional<QString>;

} // namespace

class TestAuthService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row seeds the build flag, the dev switch, an optional dev id and an optional session,
    // then gives the expected sign-in state, user id and auth header.
    void identity_data()
    {
        QTest::addColumn<bool>("developerBuild");
        QTest::addColumn<bool>("useDevAuth");
        QTest::addColumn<OptionalText>("devId");
        QTest::addColumn<bool>("session");           // token and user id stored
        QTest::addColumn<OptionalText>("expiresIn"); // seconds from now, as stored text
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<OptionalText>("userId");
        QTest::addColumn<OptionalText>("headerName");
        QTest::addColumn<OptionalText>("headerValue");

        // An empty optional marks a value that is absent, both when seeding and when checking.
        const OptionalText none;
        QTest::newRow("fresh") << true << false << none << false << none << false << none << none << none;
        QTest::newRow("development identity") << true << true << OptionalText("dev-1") << false << none << true << OptionalText("dev-1")
                                              << OptionalText("x-dev-user-id") << OptionalText("dev-1");
        // An empty or whitespace-only development id counts as no id at all.
        QTest::newRow("empty development id is none") << true << true << OptionalText("") << false << none << false << none << none << none;
        QTest::newRow("blank development id is none")
            << true << true << OptionalText(" \t") << false << none << false << none << none << none;
        QTest::newRow("switch off") << true << false << OptionalText("dev-1") << false << none << false << none << none << none;
        // In a release build, neither the switch nor the stored id has any effect.
        QTest::newRow("release build ignores it")
            << false << true << OptionalText("dev-1") << false << none << false << none << none << none;
        QTest::newRow("session") << true << false << none << true << OptionalText("3600") << true << OptionalText("user-9")
                                 << OptionalText("Authorization") << OptionalText("Bearer tok");
        QTest::newRow("expired session") << true << false << none << true << OptionalText("-1") << false << none << none << none;
        QTest::newRow("token without expiry") << true << false << none << true << none << false << none << none << none;
        // With an expired session, the service is not signed in, yet the user id and the header
        // still come from the development id.
        QTest::newRow("development id over an expired session")
            << true << true << OptionalText("dev-1") << true << OptionalText("-60") << false << OptionalText("dev-1")
            << OptionalText("x-dev-user-id") << OptionalText("dev-1");
        QTest::newRow("development id over a live session")
            << true << true << OptionalText("dev-1") << true << OptionalText("3600") << true << OptionalText("dev-1")
            << OptionalText("x-dev-user-id") << OptionalText("dev-1");
    }

    void identity()
    {
        QFETCH(bool, developerBuild);
        QFETCH(bool, useDevAuth);
        QFETCH(OptionalText, devId);
        QFETCH(bool, session);
        QFETCH(OptionalText, expiresIn);
        QFETCH(OptionalText, headerName);
        QFETCH(OptionalText, headerValue);

        Fixture f;
        f.preferences.setUseDevAuth(useDevAuth);
        if (devId)
            f.secrets.items["dev.user_id"] = *devId;
        if (session) {
            f.secrets.items["backend.session_token"] = "tok";
            f.secrets.items["backend.user_id"] = "user-9";
        }
        if (expiresIn)
            f.secrets.items["backend.session_expires_at"] = QString::number(f.nowSeconds() + expiresIn->toDouble(), 'f', 3);

        const auto auth = f.start(developerBuild);
        QTEST(auth->isSignedIn(), "signedIn");
        QTEST(auth->currentUserId(), "userId");
        const auto header = auth->authHeader();
        // The header is turned into optional parts, so that "no header" compares equal to the
        // expected nullopt.
        QCOMPARE(header ? OptionalText(header->name) : std::nullopt, headerName);
        QCOMPARE(header ? OptionalText(header->value) : std::nullopt, headerValue);
    }

    // Expiry is checked against the clock on each query, not only when the service starts: moving
    // 3601 s past a one-hour expiry signs the same instance out.
    void sessionEndsWhenItsTimeHasPassed()
    {
        Fixture f;
        f.secrets.items["backend.session_token"] = "tok";
        f.secrets.items["backend.user_id"] = "user-9";
        f.secrets.items["backend.session_expires_at"] = QString::number(f.nowSeconds() + 3600, 'f', 0);
        const auto auth = f.start();
        QVERIFY(auth->isSignedIn());
        f.clock.advanceMs(3601 * 1000);
        QVERIFY(!auth->isSignedIn());
        QVERIFY(!auth->currentUserId());
        QVERIFY(!auth->authHeader());
    }

    // An exponent form is accepted. Leading blanks, trailing characters, infinity, NaN and values
    // that overflow a double are all rejected.
    void expiryText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<double>>("expiresAt");
        QTest::newRow("exponent") << "1.7e9" << std::optional<double>(1.7e9);
        QTest::newRow("leading blank") << " 1.7e9" << std::optional<double>();
        QTest::newRow("trailing letter") << "1.7e9x" << std::optional<double>();
        QTest::newRow("infinite") << "inf" << std::optional<double>();
        QTest::newRow("not a number") << "nan" << std::optional<double>();
        QTest::newRow("huge") << "1e999" << std::optional<double>();
    }

    void expiryText()
    {
        QFETCH(QString, stored);
        Fixture f;
        f.secrets.items["backend.session_token"] = "tok";
        f.secrets.items["backend.session_expires_at"] = stored;
        const auto auth = f.start();
        QTEST(auth->expiresAt(), "expiresAt");
        // Whenever the expiry is rejected, the token must not be sent.
        if (!auth->expiresAt())
            QVERIFY(!auth->authHeader()); // a token without a usable expiry is never sent
    }

    // Sign-out removes the token, its expiry and the development id, but keeps the API key.
    void signOutForgetsEveryIdentityButTheApiKey()
    {
        Fixture f;
        f.secrets.items["backend.session_token"] = "tok";
        f.secrets.items["backend.session_expires_at"] = QString::number(f.nowSeconds() + 60);
        f.secrets.items["dev.user_id"] = "dev-1";
        f.secrets.items["byok.cloud_api_key"] = "sk-1";
        const auto auth = f.start();
        QSignalSpy token(auth.get(), &AuthService::sessionTokenChanged);
        QSignalSpy user(auth.get(), &AuthService::userIdChanged);
        QSignalSpy dev(auth.get(), &AuthService::devUserIdChanged);

        auth->signOut();
        Keychain::setStore(&f.secrets); // waits for the removals
        QCOMPARE(f.secrets.items.keys(), QStringList{"byok.cloud_api_key"});
        QVERIFY(!auth->sessionToken() && !auth->expiresAt() && !auth->devUserId());
        QCOMPARE(token.count(), 1);
        // userIdChanged stays silent because no user id was seeded, so nothing changed.
        QCOMPARE(user.count(), 0); // it was never there
        QCOMPARE(dev.count(), 1);
    }

    // A key left in preferences moves into the secret store, is removed from the defaults, and the
    // move is logged once under the "auth" category.
    void legacyApiKeyMovesToTheSecretStore()
    {
        test::RecordingLogSink logs;
        Fixture f;
        f.preferences.setCloudAPIKey(QStringLiteral("sk-legacy"));
        const auto auth = f.start();
        QCOMPARE(f.secrets.items.value("byok.cloud_api_key"), QStringLiteral("sk-legacy"));
        QVERIFY(!f.preferences.cloudAPIKey());
        QVERIFY(!f.defaults.contains("brisolt.cloudAPIKey"));
        QCOMPARE(logs.messages("auth"), QStringList{"migrated cloudAPIKey: UserDefaults → Keychain"});
        QCOMPARE(auth->cloudAPIKey(), OptionalText("sk-legacy"));
    }

    // When both places hold the same value, only the defaults copy is removed, and nothing is
    // logged.
    void sameKeyInBothPlacesClearsTheDefaultsQuietly()
    {
        test::RecordingLogSink logs;
        Fixture f;
        f.preferences.setCloudAPIKey(QStringLiteral("sk-1"));
        f.secrets.items["byok.cloud_api_key"] = "sk-1";
        const auto auth = f.start();
        QVERIFY(!f.preferences.cloudAPIKey());
        QVERIFY(logs.messages("auth").isEmpty());
    }

    // If the store refuses writes, the key stays in preferences, a critical message is logged, and
    // the service still serves the key.
    void failedMoveKeepsTheKeyUsable()
    {
        test::RecordingLogSink logs;
        Fixture f;
        f.secrets.failWrites = true;
        f.preferences.setCloudAPIKey(QStringLiteral("sk-legacy"));
        const auto auth = f.start();
        QCOMPARE(f.preferences.cloudAPIKey(), OptionalText("sk-legacy"));
        QCOMPARE(logs.messages("auth").last(), QStringLiteral("Keychain migration failed — leaving UserDefaults entry in place"));
        QCOMPARE(logs.entries().last().type, QtCriticalMsg);
        QCOMPARE(auth->cloudAPIKey(), OptionalText("sk-legacy"));
    }

    // A key already in the store wins over a preferences value set after start-up.
    void storedKeyWinsOverALaterLegacyOne()
    {
        Fixture f;
        f.secrets.items["byok.cloud_api_key"] = "sk-stored";
        const auto auth = f.start();
        f.preferences.setCloudAPIKey(QStringLiteral("sk-newer"));
        QCOMPARE(auth->cloudAPIKey(), OptionalText("sk-stored"));
        QVERIFY(QCoro::waitFor(auth->setCloudAPIKey(QString())).ok);
        // Clearing the field clears every key: none is left in the defaults either.
        QCOMPARE(auth->cloudAPIKey(), std::nullopt);
        QCOMPARE(f.preferences.cloudAPIKey(), std::nullopt);
    }

    // What the settings field does: the key goes to the secret store, and
    // the session tells its watchers only once the store has taken it.
    void settingTheApiKey()
    {
        Fixture f;
        f.secrets.items["byok.cloud_api_key"] = "sk-old";
        const auto auth = f.start();
        QSignalSpy changed(auth.get(), &AuthService::cloudAPIKeyChanged);

        QVERIFY(QCoro::waitFor(auth->setCloudAPIKey(QStringLiteral("sk-new"))).ok);
        QCOMPARE(f.secrets.items.value("byok.cloud_api_key"), QStringLiteral("sk-new"));
        QCOMPARE(auth->cloudAPIKey(), OptionalText("sk-new"));
        QCOMPARE(changed.count(), 1);

        // The log sink starts only here, so only the refused writes are checked for leaking key
        // text.
        test::RecordingLogSink logs;
        f.secrets.failWrites = true;
        QVERIFY(!QCoro::waitFor(auth->setCloudAPIKey(QStringLiteral("sk-refused"))).ok);
        QCOMPARE(auth->cloudAPIKey(), OptionalText("sk-new"));
        // Clearing also fails while writes are refused; the key and the signal count stay as they
        // were.
        QVERIFY(!QCoro::waitFor(auth->setCloudAPIKey(QString())).ok);
        QCOMPARE(auth->cloudAPIKey(), OptionalText("sk-new"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!logs.contains("sk-"));

        // Once writes succeed, an empty key deletes the store entry and emits the second change.
        f.secrets.failWrites = false;
        QVERIFY(QCoro::waitFor(auth->setCloudAPIKey(QString())).ok);
        QVERIFY(!f.secrets.items.contains("byok.cloud_api_key"));
        QVERIFY(!auth->cloudAPIKey());
        QCOMPARE(changed.count(), 2);
    }

    // A keyring waiting to be unlocked holds up nothing: the session comes
    // into being at once, knows nothing yet, and catches up when it answers.
    void aSecretStoreThatDoesNotAnswerHoldsNothingUp()
    {
        Fixture f;
        test::GatedSecretStore gated;
        // The gated store holds every call until open() is called, so the load cannot finish yet.
        gated.items.items["backend.session_token"] = "tok";
        gated.items.items["backend.user_id"] = "user-9";
        gated.items.items["backend.session_expires_at"] = QString::number(f.nowSeconds() + 3600, 'f', 0);
        gated.items.items["byok.cloud_api_key"] = "sk-1";
        Keychain::setStore(&gated);

        AuthService auth(f.preferences, f.clock, true);
        QSignalSpy known(&auth, &AuthService::storedValuesKnownChanged);
        QSignalSpy identity(&auth, &AuthService::identityChanged);
        // The edit is started while the load is still waiting, and it stays pending until the load
        // has answered.
        QCoro::Task<SecretStore::Outcome> edit = auth.setCloudAPIKey(QStringLiteral("sk-2"));
        // Only one call has reached the store, the load, so the edit is queued behind it.
        QTRY_COMPARE(gated.calls(), 1);
        QVERIFY(!auth.storedValuesKnown());
        QVERIFY(!auth.isSignedIn() && !auth.cloudAPIKey());
        QVERIFY(!edit.isReady());

        // Opening the gate releases the load: the known flag flips once and the seeded session
        // appears.
        gated.open();
        QTRY_VERIFY(auth.storedValuesKnown());
        QCOMPARE(known.count(), 1);
        QVERIFY(identity.count() > 0);
        QVERIFY(auth.isSignedIn());
        QCOMPARE(auth.currentUserId(), OptionalText("user-9"));
        // The edit made while loading lands after the load, not under it.
        QVERIFY(QCoro::waitFor(std::move(edit)).ok);
        QCOMPARE(auth.cloudAPIKey(), OptionalText("sk-2"));
        // The fixture's store is put back, because gated is destroyed before the fixture and the
        // keychain must not be left using it.
        Keychain::setStore(&f.secrets);
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_AuthService.moc"
