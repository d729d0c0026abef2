/*
 * Tests an analyzer that sends a screenshot to a scripted loopback backend's /route and turns the
 * answer's tool_use block into a classification. Each test builds a Fixture: an account that is
 * signed in or not, a BalanceService reading a scripted /balance, a TopUpUIState, and an event
 * list the analyzer reports into. Successful runs are checked for the request body and idempotency
 * header, and for the balance dropping by one credit at once and then being re-read from the
 * backend. Refusals and unreadable answers are checked for the failure code, the attempt count,
 * the events, the UI flags and the log line, and for causing no /balance traffic.
 */
#include "LoopbackPeer.h"
#include "MessagesApi.h"
#include "RecordingLogSink.h"
#include "SyntheticImages.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include "MemorySecretStore.h"
#include "analysis/BackendVisionAnalyzer.h"
#include "app/Keychain.h"
#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "backend/BalanceService.h"
#include "backend/TopUpUIState.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "telemetry/AnalyticsEvent.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Passed to BackendClient as its wait between retries; returning at once lets the 500 case make
// all three attempts without slowing the test.
QCoro::Task<> noWait(std::chrono::milliseconds)
{
    co_return;
}

// A canned relay answer whose group_name "Work" and input_tokens 900 are what the success test
// compares against; the leading text block shows the tool_use block need not come first.
QByteArray toolAnswer()
{
    return QByteArray(R"({"content":[{"type":"text","text":"ok"},{"type":"tool_use","name":"record_classification",)"
                      R"("input":{"summary":"A chat window.","group_name":"Work","item_name":"","tags":["chat"]}}],)"
                      R"("model":"claude-haiku-4-5","usage":{"input_tokens":900,"output_tokens":30}})");
}

// One capsule with a single group "Work"; the success test expects exactly ["Work"] as the enum of
// group_name in the tool schema it sends.
Capsule work()
{
    Capsule c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Work");
    c.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Work"), {QStringLiteral("Slack")}}};
    return c;
}

// A signed-in account over a scripted backend, with the credits services and
// the flags the road raises, all of them the test's own.
struct Fixture {
    // Declaration order is initialisation order: env must come before defaults, which builds its
    // path from env.configDir(), and defaults before preferences.
    TestEnvironment env;
    UserDefaults defaults{env.configDir() + QStringLiteral("/brisolt/defaults.json")};
    PreferencesService preferences{defaults, PreferencesHooks{}};
    MemorySecretStore secrets; // the keyring, while the fixture lives
    TestClock clock;
    LoopbackPeer peer;
    QStringList events; // "name" or "name category"
    TopUpUIState ui;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<BalanceService> balance;
    // Path of the PNG handed to analyze(); a test may point it at another file before analysing.
    QString image;

    explicit Fixture(bool signedIn = true)
    {
        // The store must be installed before AuthService is built, so that loading stored values
        // reads this fixture's secrets.
        Keychain::setStore(&secrets);
        if (signedIn) {
            // A dev user id with dev auth switched on is what makes the account count as signed
            // in; without both, the "not signed in" row sends nothing.
            secrets.items.insert(QStringLiteral("dev.user_id"), QStringLiteral("dev-1"));
            preferences.setUseDevAuth(true);
        }
        auth = std::make_unique<AuthService>(preferences, clock, true);
        // Waits for the stored values so the auth header is ready before any request is made.
        QCoro::waitFor(auth->storedValuesLoaded());
        // The balance's own warnings are not this road's events.
        balance = std::make_unique<BalanceService>(
            *auth, ui, client(), [](const AnalyticsEvent &) {}, clock);
        // The first /balance read gives 1 and every later read gives 7, so a test can tell the
        // local spend (0) from the backend's re-read (7).
        serveBalances({1, 7});
        QImage shot(200, 100, QImage::Format_RGB32);
        shot.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shot.save(&buffer, "PNG");
        // A plain 200x100 dark-green PNG; the tests care about the request and its outcome, not
        // the picture's content.
        image = env.writeFile(QStringLiteral("chat.png"), png);
    }

    // Clears the global store so no later code reaches secrets after the fixture is gone.
    ~Fixture() { Keychain::setStore(nullptr); }

    // What /balance answers, one per request, the last one repeated.
    void serveBalances(std::initializer_list<qint64> credits)
    {
        QList<LoopbackPeer::Response> script;
        for (qint64 c : credits)
            script.append({200, "{\"credits\":" + QByteArray::number(c) + "}", {}});
        // Replaces any earlier /balance script, as unknownBalanceIsOnlyRefreshed does with {5}.
        peer.script(QStringLiteral("/balance"), script);
    }

    BackendClient client()
    {
        // The header lambda asks auth at request time, so sign-in state is read when each request
        // is sent rather than when the client is built.
        return BackendClient(
            peer.baseUrl(), [this] { return auth->authHeader(); }, nullptr, noWait);
    }

    void record(const AnalyticsEvent &e)
    {
        // An event without a "category" property records just its name, e.g.
        // "balance.zero_block_modal_shown"; one with a category records "error.routing_failed
        // insufficient_credits".
        const QString category = e.properties().value_or(QJsonObject()).value(QStringLiteral("category")).toString();
        events.append(category.isEmpty() ? e.name() : e.name() + u' ' + category);
    }

    BackendVisionAnalyzer analyzer()
    {
        // A fresh analyzer is built per call, wired to the fixture's event recorder, UI flags and
        // balance service.
        return BackendVisionAnalyzer(client(), {[this](const AnalyticsEvent &e) { record(e); }, &ui, balance.get()});
    }

    Analyzed<CloudVisionAnalyzer::Result> analyze(std::optional<QString> key = QStringLiteral("shot-key"))
    {
        // Blocks until the analysis finishes; the default key "shot-key" is sent as the
        // idempotency header unless a test passes another key or nullopt.
        return QCoro::waitFor(analyzer().analyze(QUrl::fromLocalFile(image), QStringLiteral("chat.png"), work(), key));
    }
};

} // namespace

class TestBackendVisionAnalyzer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void successSpendsACreditThenRereadsTheBalance()
    {
        Fixture f;
        f.peer.respond(QStringLiteral("/route"), 200, toolAnswer());
        // Reads the first scripted balance (1), so the analysis starts from a known credit count.
        QCoro::waitFor(f.balance->refresh());
        QCOMPARE(f.balance->credits(), std::optional<qint64>(1));
        RecordingLogSink log;

        const auto result = f.analyze();
        QVERIFY(result);
        QCOMPARE(result->analysis.groupName, u"Work");
        QCOMPARE(result->usage.inputTokens, 900);
        // The drop from 1 to 0 is applied as soon as the analysis succeeds; QTRY then waits for
        // the asynchronous re-read that returns 7.
        QCOMPARE(f.balance->credits(), std::optional<qint64>(0));     // shown at once
        QTRY_COMPARE(f.balance->credits(), std::optional<qint64>(7)); // then the backend's figure
        QVERIFY(f.events.isEmpty());
        QVERIFY(!f.ui.showAIUnavailableBanner());
        QVERIFY(!f.ui.showOutOfCreditsModal());

        const QList<LoopbackPeer::Request> routes = f.peer.requestsTo(QStringLiteral("/route"));
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes.first().header("idempotency-key"), "shot-key");
        const QJsonObject body = QJsonDocument::fromJson(routes.first().body).object();
        QCOMPARE(body[u"model"].toString(), u"claude-haiku-4-5");
        QCOMPARE(body[u"tool_choice"][u"name"].toString(), u"record_classification");
        QCOMPARE(body[u"tools"][0][u"input_schema"][u"properties"][u"group_name"][u"enum"].toArray(), QJsonArray{QStringLiteral("Work")});
        // Exactly one completion line is logged under the ".backend" category.
        QCOMPARE(log.messages(QStringLiteral(".backend")).filter(QStringLiteral("analyse done")).size(), 1);
    }

    // The relay is handed the picture as a page shows it: what is
    // transparent on white, not black, so its dark text is there to read.
    void aTransparentGroundGoesOutWhite()
    {
        Fixture f;
        f.peer.respond(QStringLiteral("/route"), 200, toolAnswer());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Replaces the fixture's green shot with a picture whose ground is transparent; the sent
        // JPEG is later decoded and checked against that same picture laid on white.
        QVERIFY(test::textOnTransparent().save(&buffer, "PNG"));
        f.image = f.env.writeFile(QStringLiteral("clear.png"), png);
        QVERIFY(f.analyze());
        const QList<LoopbackPeer::Request> routes = f.peer.requestsTo(QStringLiteral("/route"));
        QCOMPARE(routes.size(), 1);
        const QString faults = test::notAsOnWhite(QImage::fromData(test::messages::sentPicture(routes.first().json()), "JPEG"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    void unknownBalanceIsOnlyRefreshed()
    {
        Fixture f;
        // No refresh happens before analysing, so credits start unknown; the test expects only a
        // re-read giving 5, with no local decrement first.
        f.serveBalances({5});
        f.peer.respond(QStringLiteral("/route"), 200, toolAnswer());
        QVERIFY(f.analyze());
        QTRY_COMPARE(f.balance->credits(), std::optional<qint64>(5));
    }

    void idempotencyKeys()
    {
        Fixture f;
        f.peer.respond(QStringLiteral("/route"), 200, toolAnswer());
        // With no key given, each call generates its own key, so these two requests must carry
        // different headers.
        f.analyze(std::nullopt);
        f.analyze(std::nullopt);
        f.analyze(QStringLiteral("same"));
        f.analyze(QStringLiteral("same"));
        f.analyze(QStringLiteral(""));
        const QList<LoopbackPeer::Request> routes = f.peer.requestsTo(QStringLiteral("/route"));
        QCOMPARE(routes.size(), 5);
        const QByteArray first = routes[0].header("idempotency-key");
        // A generated key must parse as a UUID and be written in upper case.
        QVERIFY(parseUuid(QString::fromLatin1(first)));
        QCOMPARE(first, first.toUpper());
        QVERIFY(first != routes[1].header("idempotency-key"));
        QCOMPARE(routes[2].header("idempotency-key"), "same");
        QCOMPARE(routes[3].header("idempotency-key"), "same");
        QVERIFY(routes[4].hasHeader("idempotency-key")); // an empty key is sent as given
        QCOMPARE(routes[4].header("idempotency-key"), "");
    }

    void refusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("outOfCredits");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("failure");   // what the route keeps to tell the user
        QTest::addColumn<QByteArray>("answer"); // instead of the usual one

        // Both the 500 and 404 rows, and the oversized answer, raise this event and the
        // AI-unavailable banner.
        const QString upstream = QStringLiteral("error.routing_failed upstream_error");
        const QString auth = QStringLiteral("auth expired / unauthenticated \u2014 sign-in required");
        QTest::newRow("402 out of credits") << 402 << QByteArray() << true << 1
                                            << QStringList{QStringLiteral("error.routing_failed insufficient_credits"),
                                                           QStringLiteral("balance.zero_block_modal_shown")}
                                            << true << false << QStringLiteral("out of credits") << "out-of-credits" << QByteArray();
        // The status and body are served for every attempt, so three requests reach /route before
        // the failure is reported.
        QTest::newRow("500 after the client's retries")
            << 500 << QByteArray() << true << 3 << QStringList{upstream} << false << true
            << QStringLiteral("route error filename=<private> err=BackendError detail=<private>") << "status:500" << QByteArray();
        QTest::newRow("404") << 404 << QByteArray() << true << 1 << QStringList{upstream} << false << true
                             << QStringLiteral("route error filename=<private> err=BackendError detail=<private>") << "status:404"
                             << QByteArray();
        // A 200 status whose 10 MiB body of spaces cannot be read as an answer still fails as
        // unreadable-answer, and it raises the upstream event and banner.
        QTest::newRow("10 MB answer") << 200 << QByteArray() << true << 1 << QStringList{upstream} << false << true
                                      << QStringLiteral("route error filename=<private> err=BackendError detail=<private>")
                                      << "unreadable-answer" << QByteArray(10 * 1024 * 1024, ' ');
        QTest::newRow("429 with retry-after") << 429 << QByteArray("12") << true << 1
                                              << QStringList{QStringLiteral("error.routing_failed rate_limited")} << false << false
                                              << QStringLiteral("rate-limited retry_after=12.000000") << "status:429" << QByteArray();
        QTest::newRow("429 without retry-after")
            << 429 << QByteArray() << true << 1 << QStringList{QStringLiteral("error.routing_failed rate_limited")} << false << false
            << QStringLiteral("rate-limited retry_after=-1.000000") << "status:429" << QByteArray();
        QTest::newRow("401") << 401 << QByteArray() << true << 1 << QStringList{QStringLiteral("error.routing_failed auth_expired")}
                             << false << false << auth << "sign-in-needed" << QByteArray();
        // Without sign-in, no request reaches /route, yet the same auth_expired event and
        // sign-in-needed failure as a 401 are expected.
        QTest::newRow("not signed in: nothing sent")
            << 200 << QByteArray() << false << 0 << QStringList{QStringLiteral("error.routing_failed auth_expired")} << false << false
            << auth << "sign-in-needed" << QByteArray();
    }
    void refusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(bool, signedIn);
        QFETCH(int, attempts);
        QFETCH(QStringList, events);
        QFETCH(bool, outOfCredits);
        QFETCH(bool, banner);
        QFETCH(QString, logged);
        QFETCH(QString, failure);
        QFETCH(QByteArray, answer);

        Fixture f(signedIn);
        QList<QPair<QByteArray, QByteArray>> headers;
        // The retry-after header is added only when the row gives one; the log then shows
        // -1.000000 for a missing value and 12.000000 for "12".
        if (!retryAfter.isEmpty())
            headers.append({"retry-after", retryAfter});
        // A row without its own body gets toolAnswer() for status 200 and a small error JSON for
        // any other status.
        if (answer.isEmpty())
            answer = status == 200 ? toolAnswer() : QByteArray(R"({"error":"no"})");
        f.peer.respond(QStringLiteral("/route"), status, answer, headers);
        RecordingLogSink log;

        const auto result = f.analyze();
        QVERIFY(!result);
        QCOMPARE(result.failure().code(), failure);
        QCOMPARE(f.peer.requestsTo(QStringLiteral("/route")).size(), attempts);
        QCOMPARE(f.events, events);
        QCOMPARE(f.ui.showOutOfCreditsModal(), outOfCredits);
        QCOMPARE(f.ui.showAIUnavailableBanner(), banner);
        QVERIFY2(log.messages(QStringLiteral(".backend")).contains(logged), qPrintable(log.messages().join(u'\n')));
        // No failure spends or re-reads the balance.
        QTest::qWait(50);
        // After the wait, any balance refresh the failure had started would have reached the peer;
        // none may.
        QVERIFY(f.peer.requestsTo(QStringLiteral("/balance")).isEmpty());
    }

    void undecodableAnswerRaisesNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("logged");
        // A well-formed JSON object that is not a relay answer fails to parse, as does a tool_use
        // input that lacks tags.
        QTest::newRow("not an answer") << QByteArray(R"({"credits":3})") << QStringLiteral("parse error filename=<private> err=<private>");
        QTest::newRow("input without tags") << QByteArray(
            R"({"content":[{"type":"tool_use","input":{"summary":"s","group_name":"","item_name":""}}]})")
                                            << QStringLiteral("parse error filename=<private> err=<private>");
        QTest::newRow("no tool use") << QByteArray(R"({"content":[{"type":"text","text":"no"}]})")
                                     << QStringLiteral("no tool_use in response filename=<private>");
    }
    void undecodableAnswerRaisesNothing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, logged);
        Fixture f;
        // Status 201 is served with each body, unlike the 200 status of the oversized answer in
        // refusals.
        f.peer.respond(QStringLiteral("/route"), 201, answer);
        // Establishes the one /balance request the final check counts and the credit count of 1
        // that must stay unchanged.
        QCoro::waitFor(f.balance->refresh());
        RecordingLogSink log;
        const auto result = f.analyze();
        QVERIFY(!result);
        QCOMPARE(result.failure().code(), QStringLiteral("unreadable-answer"));
        QVERIFY(log.messages(QStringLiteral(".backend")).contains(logged));
        QVERIFY(f.events.isEmpty());
        QVERIFY(!f.ui.showAIUnavailableBanner());
        QVERIFY(!f.ui.showOutOfCreditsModal());
        QTest::qWait(50);
        QCOMPARE(f.balance->credits(), std::optional<qint64>(1));
        // The single request is the refresh made before analysing; the failed analysis neither
        // spends a credit nor re-reads the balance.
        QCOMPARE(f.peer.requestsTo(QStringLiteral("/balance")).size(), 1);
    }
};

QTEST_MAIN(TestBackendVisionAnalyzer)
#include "tst_BackendVisionAnalyzer.moc"
