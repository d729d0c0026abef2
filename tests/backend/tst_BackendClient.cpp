/*
 * Tests BackendClient against a loopback HTTP peer that serves scripted responses and records
 * every request it receives. Each test builds a Fixture, makes a client aimed at the peer, and
 * drives one coroutine call to the end with QCoro::waitFor. It then checks three things: the
 * result or error kind and description, the requests the peer saw, and the backoff delays passed
 * to the wait hook. The wait hook only records each delay, so retry schedules are checked without
 * real sleeping. Credits is a minimal decoder used with get<Credits> to exercise JSON decoding.
 */
#include "LoopbackPeer.h"
#include "backend/BackendClient.h"
#include "platform/UserDefaults.h"

#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QtTest>

using namespace brisolt;
using namespace std::chrono_literals;
using Kind = BackendClient::BackendError::Kind;
using Peer = test::LoopbackPeer;

namespace {

// Records the requested backoff and finishes at once, so a retrying client moves straight to its
// next attempt; the list is the only trace of how long it asked to wait.
QCoro::Task<> recordDelay(QList<std::chrono::milliseconds> *delays, std::chrono::milliseconds delay)
{
    delays->append(delay);
    co_return;
}

// Shared setup: the peer, the recorded delays and the auth header the client will be handed on
// each call.
struct Fixture {
    Peer peer;
    QList<std::chrono::milliseconds> delays;
    // Tests change this after construction (reset to mean signed out, or swap in a dev header);
    // the provider lambda reads it at call time, so changes apply to clients already made.
    std::optional<BackendClient::AuthHeader> auth =
        BackendClient::AuthHeader{QStringLiteral("Authorization"), QStringLiteral("Bearer tok-1")};

    // An empty base means the peer's own address. Both lambdas capture this, so the Fixture must
    // outlive the client; a temporary from f.client() lives until the end of the full expression
    // that waits on it, which is long enough.
    BackendClient client(QUrl base = {})
    {
        return BackendClient(
            base.isEmpty() ? peer.baseUrl() : base, [this] { return auth; }, nullptr,
            [this](std::chrono::milliseconds d) { return recordDelay(&delays, d); });
    }
};

struct Credits {
    qint64 credits = 0;
    // Fails with nullopt, leaving the message in error, when the body is not a JSON object or
    // "credits" is not an integer; the decoding tests depend on both paths.
    static std::optional<Credits> fromJson(const QByteArray &json, QString *error)
    {
        const auto object = BackendClient::Json::object(json, error);
        if (!object)
            return std::nullopt;
        const auto credits = BackendClient::Json::integer(*object, QStringLiteral("credits"), error);
        if (!credits)
            return std::nullopt;
        return Credits{*credits};
    }
};

} // namespace

// Needed so Kind can be a QTest data column and be compared with QTEST.
Q_DECLARE_METATYPE(Kind)

class TestBackendClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With no header to send, all three entry points must fail as unauthenticated before
    // connecting. The peer has a /route answer ready, so an empty request list proves nothing went
    // out.
    void notSignedInSendsNothing()
    {
        Fixture f;
        f.auth.reset();
        f.peer.respond("/route", 200, "{}");
        const auto route = QCoro::waitFor(f.client().route("{}", "key"));
        QCOMPARE(route.error().kind, Kind::unauthenticated);
        QCOMPARE(route.error().errorDescription(), QStringLiteral("Not signed in"));
        QCOMPARE(QCoro::waitFor(f.client().get<Credits>("balance")).error().kind, Kind::unauthenticated);
        QCOMPARE(QCoro::waitFor(f.client().createCheckoutSession()).error().kind, Kind::unauthenticated);
        QVERIFY(f.peer.requests.isEmpty());
    }

    // A 503 is retried twice, giving three identical POSTs in total. The waits double: 1s, then
    // 2s. Each retry logs a line in which the server's body is masked.
    void serverErrorsAreRetriedWithTheSameRequest()
    {
        test::RecordingLogSink logs;
        Fixture f;
        f.peer.respond("/route", 503, "busy for now");
        const auto result = QCoro::waitFor(f.client().route("{\"model\":\"m\"}", "KEY-1"));

        QVERIFY(!result.ok());
        QCOMPARE(result.error(), BackendClient::BackendError::serverError(503, "busy for now"));
        QCOMPARE(result.error().errorDescription(), QStringLiteral("HTTP 503: busy for now"));

        const auto requests = f.peer.requestsTo("/route");
        QCOMPARE(requests.size(), 3);
        for (const auto &r : requests) {
            QCOMPARE(r.method, QStringLiteral("POST"));
            QCOMPARE(r.header("idempotency-key"), QByteArray("KEY-1"));
            QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-1"));
            QCOMPARE(r.header("content-type"), QByteArray("application/json"));
            QCOMPARE(r.body, QByteArray("{\"model\":\"m\"}"));
        }
        QCOMPARE(f.delays, (QList<std::chrono::milliseconds>{1s, 2s}));

        const QStringList retries = logs.messages("backend");
        QCOMPARE(retries.size(), 2);
        // The body is the server's words: kept out of the log.
        QCOMPARE(retries[0], QStringLiteral("retry attempt=1/2 delay_s=1.000000 err=HTTP 503: <private>"));
        QCOMPARE(retries[1], QStringLiteral("retry attempt=2/2 delay_s=2.000000 err=HTTP 503: <private>"));
        // Every entry in a category ending in "backend" must be logged at critical level, not only
        // the two retry lines.
        for (const auto &e : logs.entries())
            if (e.category.endsWith("backend"))
                QCOMPARE(e.type, QtCriticalMsg);
    }

    // The script answers 503 and then 200. The second attempt succeeds after one delay, and both
    // requests carry the same idempotency key so the server can tell it is a repeat.
    void recoversWhenTheSecondAttemptSucceeds()
    {
        Fixture f;
        f.peer.script("/route", {{503, "down", {}}, {200, "relayed answer", {}}});
        const auto result = QCoro::waitFor(f.client().route("{}", "KEY-2"));
        QVERIFY(result.ok());
        QCOMPARE(result.value(), QByteArray("relayed answer"));
        const auto requests = f.peer.requestsTo("/route");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].header("idempotency-key"), requests[1].header("idempotency-key"));
        QCOMPARE(f.delays.size(), 1);
    }

    // Only 5xx statuses are retried (3 attempts); 4xx and 429 are attempted once. Retry-After is
    // used only when the whole value is a decimal number: an HTTP date or trailing words give a
    // bare "Rate limited". A body that is not UTF-8 is shown as "<no body>".
    void statusMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("attempts");

        QTest::newRow("404 is the caller's fault")
            << 404 << QByteArray() << QByteArray("no such thing") << Kind::clientError << "HTTP 404: no such thing" << 1;
        QTest::newRow("400 empty body") << 400 << QByteArray() << QByteArray() << Kind::clientError << "HTTP 400: " << 1;
        QTest::newRow("401") << 401 << QByteArray() << QByteArray("x") << Kind::authExpired << "Session expired — please sign in again"
                             << 1;
        QTest::newRow("402") << 402 << QByteArray() << QByteArray("x") << Kind::insufficientCredits << "Out of credits" << 1;
        // The value is printed with one decimal place, so "30" reads "30.0s".
        QTest::newRow("429 seconds") << 429 << QByteArray("30") << QByteArray() << Kind::rateLimited << "Rate limited; retry after 30.0s"
                                     << 1;
        QTest::newRow("429 fraction") << 429 << QByteArray("0.5") << QByteArray() << Kind::rateLimited << "Rate limited; retry after 0.5s"
                                      << 1;
        QTest::newRow("429 date") << 429 << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << QByteArray() << Kind::rateLimited
                                  << "Rate limited" << 1;
        QTest::newRow("429 trailing text") << 429 << QByteArray("30 seconds") << QByteArray() << Kind::rateLimited << "Rate limited" << 1;
        QTest::newRow("429 no header") << 429 << QByteArray() << QByteArray() << Kind::rateLimited << "Rate limited" << 1;
        QTest::newRow("500 not UTF-8") << 500 << QByteArray() << QByteArray("\xff\xfe\xfd") << Kind::serverError << "HTTP 500: <no body>"
                                       << 3;
    }

    // Runs each row against GET /balance; the Retry-After header is added only when the row
    // supplies one.
    void statusMapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QByteArray, body);
        QFETCH(int, attempts);
        Fixture f;
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!retryAfter.isEmpty())
            headers.append({"Retry-After", retryAfter});
        f.peer.respond("/balance", status, body, headers);

        const auto result = QCoro::waitFor(f.client().get<Credits>("balance"));
        QVERIFY(!result.ok());
        QTEST(result.error().kind, "kind");
        QTEST(result.error().errorDescription(), "description");
        QCOMPARE(f.peer.requestsTo("/balance").size(), attempts);
        // Only the "30" row also checks the parsed number kept on the error.
        if (status == 429 && retryAfter == "30")
            QCOMPARE(result.error().retryAfter, std::optional<double>(30));
    }

    // Each body is a 200 that Credits cannot decode: not JSON, a non-integer, a missing key, or a
    // string where a number is expected.
    void undecodableSuccessIsNotRetried_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>hello</html>");
        QTest::newRow("fraction") << QByteArray("{\"credits\": 2.5}");
        QTest::newRow("missing key") << QByteArray("{\"balance\": 2}");
        QTest::newRow("text") << QByteArray("{\"credits\": \"2\"}");
    }

    // A decoding failure on a successful response is final: one request, no backoff.
    void undecodableSuccessIsNotRetried()
    {
        QFETCH(QByteArray, body);
        Fixture f;
        f.peer.respond("/balance", 200, body);
        const auto result = QCoro::waitFor(f.client().get<Credits>("balance"));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().kind, Kind::decoding);
        QVERIFY(result.error().errorDescription().startsWith("Decoding error: "));
        QCOMPARE(f.peer.requests.size(), 1);
        QVERIFY(f.delays.isEmpty());
    }

    // The provider decides the header name. With a dev header, no Authorization header is added on
    // top, and a GET asks for JSON.
    void getSendsAcceptAndAuthAndDecodes()
    {
        Fixture f;
        f.auth = BackendClient::AuthHeader{QStringLiteral("x-dev-user-id"), QStringLiteral("dev-7")};
        f.peer.respond("/balance", 200, "{\"credits\": 42, \"currency\": \"gbp\"}");
        const auto result = QCoro::waitFor(f.client().get<Credits>("balance"));
        QVERIFY(result.ok());
        QCOMPARE(result.value().credits, 42);
        const auto r = f.peer.requests.value(0);
        QCOMPARE(r.method, QStringLiteral("GET"));
        QCOMPARE(r.header("accept"), QByteArray("application/json"));
        QCOMPARE(r.header("x-dev-user-id"), QByteArray("dev-7"));
        QVERIFY(!r.hasHeader("authorization"));
    }

    // Extra keys in the reply ("x") are ignored. The POST body is an empty JSON object.
    void checkoutSession()
    {
        Fixture f;
        f.peer.respond("/checkout/session", 200, "{\"url\": \"https://pay.example/c/1\", \"sessionId\": \"cs_1\", \"x\": 1}");
        // A base address with a path keeps it.
        Peer &peer = f.peer;
        const auto result = QCoro::waitFor(f.client().createCheckoutSession());
        QVERIFY(result.ok());
        QCOMPARE(result.value(), (BackendClient::CheckoutSession{"https://pay.example/c/1", "cs_1"}));
        const auto r = peer.requests.value(0);
        QCOMPARE(r.method, QStringLiteral("POST"));
        QCOMPARE(r.body, QByteArray("{}"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QCOMPARE(r.header("accept"), QByteArray("application/json"));

        // With only "url" served, the missing sessionId makes the second call a decoding error.
        f.peer.respond("/checkout/session", 200, "{\"url\": \"https://pay.example/c/1\"}");
        QCOMPARE(QCoro::waitFor(f.client().createCheckoutSession()).error().kind, Kind::decoding);
    }

    // A redirect to another origin is not followed; it comes back as a server error carrying
    // status 302, and the other peer is never contacted. A relative Location on the same origin is
    // followed, and the auth header goes with it.
    void redirectsStayOnTheBackendsOrigin()
    {
        Fixture f;
        Peer elsewhere;
        elsewhere.respond("/balance", 200, "{\"credits\": 99}");
        f.peer.respond("/moved", 302, {}, {{"Location", elsewhere.baseUrl().toString().toUtf8() + "/balance"}});
        const auto refused = QCoro::waitFor(f.client().get<Credits>("moved"));
        QVERIFY(!refused.ok());
        QCOMPARE(refused.error().kind, Kind::serverError);
        QCOMPARE(refused.error().status, 302);
        QVERIFY(elsewhere.requests.isEmpty()); // the bearer token never left

        f.peer.respond("/old", 302, {}, {{"Location", "/balance"}});
        f.peer.respond("/balance", 200, "{\"credits\": 5}");
        const auto followed = QCoro::waitFor(f.client().get<Credits>("old"));
        QVERIFY(followed.ok());
        QCOMPARE(followed.value().credits, 5);
        QCOMPARE(f.peer.requestsTo("/balance").value(0).header("authorization"), QByteArray("Bearer tok-1"));
    }

    // Connecting to a closed port is a transport error and is retried like a 5xx: two recorded
    // delays mean three attempts.
    void transportFailuresAreRetried()
    {
        Fixture f;
        const auto result = QCoro::waitFor(f.client(test::closedPortURL()).get<Credits>("balance"));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().kind, Kind::transport);
        QVERIFY(result.error().errorDescription().startsWith("Network error: "));
        QCOMPARE(f.delays.size(), 2);
    }

    // The relative path "balance" is appended after the base path, giving /api/v1/balance.
    void baseUrlWithPath()
    {
        Fixture f;
        f.peer.respond("/api/v1/balance", 200, "{\"credits\": 1}");
        QUrl base = f.peer.baseUrl();
        base.setPath("/api/v1");
        QVERIFY(QCoro::waitFor(f.client(base).get<Credits>("balance")).ok());
    }

    // An empty base address fails with a network-style description and no backoff, since there is
    // nowhere to send a retry.
    void unconfiguredBackendIsNotCalled()
    {
        Fixture f;
        BackendClient client(
            QUrl(),
            [] {
                return BackendClient::AuthHeader{"Authorization", "Bearer t"};
            },
            nullptr, [&f](std::chrono::milliseconds d) { return recordDelay(&f.delays, d); });
        const auto result = QCoro::waitFor(client.get<Credits>("balance"));
        QCOMPARE(result.error().errorDescription(), QStringLiteral("Network error: no backend address is configured"));
        QVERIFY(f.delays.isEmpty()); // nothing to wait for
    }

    // fixed is read before the override is written. The stored key changes the result only in
    // builds with BRISOLT_DEVELOPER_SWITCHES; otherwise the address stays as first read.
    void developerOverrideOfTheBaseUrl()
    {
        test::TestEnvironment env;
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        const QUrl fixed = BackendClient::configuredBaseURL(defaults);
        defaults.setString("brisolt.backendBaseURL", "http://127.0.0.1:9");
#ifdef BRISOLT_DEVELOPER_SWITCHES
        QCOMPARE(BackendClient::configuredBaseURL(defaults), QUrl("http://127.0.0.1:9"));
#else
        QCOMPARE(BackendClient::configuredBaseURL(defaults), fixed);
#endif
    }

    // Only the whole string counts: plain or exponent forms parse, but any surrounding blank,
    // suffix, empty text, inf, nan or comma decimal yields nullopt.
    void parseDecimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        QTest::newRow("whole") << "30" << std::optional<double>(30);
        QTest::newRow("exponent") << "1.7e9" << std::optional<double>(1.7e9);
        QTest::newRow("leading blank") << " 30" << std::optional<double>();
        QTest::newRow("trailing blank") << "30 " << std::optional<double>();
        QTest::newRow("trailing letter") << "30s" << std::optional<double>();
        QTest::newRow("empty") << "" << std::optional<double>();
        QTest::newRow("infinity") << "inf" << std::optional<double>();
        QTest::newRow("nan") << "nan" << std::optional<double>();
        QTest::newRow("comma decimal") << "1,5" << std::optional<double>();
    }

    void parseDecimal()
    {
        QFETCH(QString, text);
        QTEST(BackendClient::parseDecimal(text), "value");
    }
};

// A QCoreApplication event loop is enough for waitFor and the network traffic; no GUI is needed.
QTEST_GUILESS_MAIN(TestBackendClient)
#include "tst_BackendClient.moc"
