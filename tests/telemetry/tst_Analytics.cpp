/*
 * Exercises AnalyticsService on top of a client subclass that logs each call name before
 * delegating to the real AnalyticsClient, with a loopback peer taking the batch uploads. The
 * fixture gives the service a consent lambda that reads a plain bool, so a test flips consent by
 * assigning the field. It informs the service separately through setOptedIn. Most tests drive the
 * service, call settle, and then compare what reached the peer with the ordered call log.
 */
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsClient.h"

#include "app/PreferencesService.h"
#include "platform/UserDefaults.h"

#include "LoopbackPeer.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QCborValue>
#include <QJsonArray>
#include <QtTest>

using namespace brisolt;

namespace {

// Records the order of the calls the layer makes, then does what the real client does.
class RecordingClient : public AnalyticsClient {
public:
    using AnalyticsClient::AnalyticsClient;
    QStringList calls;

    void setup(const Configuration &c) override
    {
        calls << "setup";
        AnalyticsClient::setup(c);
    }
    void registerSuperProperties(const QJsonObject &p) override
    {
        calls << "register:" + p.keys().join(',');
        AnalyticsClient::registerSuperProperties(p);
    }
    void capture(const QString &e, const std::optional<QJsonObject> &p) override
    {
        calls << "capture:" + e;
        AnalyticsClient::capture(e, p);
    }
    void captureImmediately(const QString &e, const std::optional<QJsonObject> &p) override
    {
        // Both capture paths log the same "capture:" entry, so the call lists cannot tell a queued
        // capture from an immediate one.
        calls << "capture:" + e;
        AnalyticsClient::captureImmediately(e, p);
    }
    void identify(const QString &id) override
    {
        calls << "identify:" + id;
        AnalyticsClient::identify(id);
    }
    void optIn() override
    {
        calls << "optIn";
        AnalyticsClient::optIn();
    }
    void optOut() override
    {
        calls << "optOut";
        AnalyticsClient::optOut();
    }
};

struct Fixture {
    // Only a null host means "use the loopback peer"; an empty but non-null string such as
    // QString("") is passed through unchanged. The "empty host" row relies on this.
    explicit Fixture(QString host = {}, QString token = QStringLiteral("phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH"))
        : service(client, host.isNull() ? server.baseUrl().toString() : host, token, [this] { return optedIn; })
    {
        server.respond(QStringLiteral("/batch/"), 200, "{}");
    }
    // The next batch is refused once, as by a collector that is down.
    void refuseNextBatch() { server.script(QStringLiteral("/batch/"), {{503, "{}"}, {200, "{}"}}); }

    // Sends what is queued and waits until every request has been answered.
    void settle()
    {
        // Flushing only starts the upload; the replies come back through the event loop, which
        // QTRY_COMPARE spins while it polls.
        client.flush();
        QTRY_COMPARE(client.requestsInFlight(), 0);
    }

    QList<QJsonObject> events() const
    {
        QList<QJsonObject> out;
        // Reads every recorded request, including refused ones, so a batch that got 503 still
        // contributes its events here.
        for (const auto &r : server.requests) {
            for (const QJsonValue &e : r.json().value("batch").toArray())
                out << e.toObject();
        }
        return out;
    }

    QStringList eventNames() const
    {
        QStringList out;
        for (const QJsonObject &e : events())
            out << e.value("event").toString();
        return out;
    }

    test::TestEnvironment env;
    test::LoopbackPeer server;
    UserDefaults defaults{env.configDir() + "/brisolt/defaults.json"};
    test::TestClock clock;
    RecordingClient client{defaults, clock};
    bool optedIn = true;
    // Declared last so that, by member order, client and server are already built when the
    // initializer list hands them to the service.
    AnalyticsService service;
};

QJsonObject props(const QJsonObject &event)
{
    return event.value("properties").toObject();
}

} // namespace

class TestAnalytics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventsBeforeStartOrWhileOptedOutNeverArrive()
    {
        Fixture f;
        QVERIFY(f.server.isListening());
        f.service.track(AnalyticsEvent::onboardingStarted());
        f.service.setPersonProperties({{"a", 1}});
        QVERIFY(!f.service.isStarted());
        f.service.start();
        f.service.track(AnalyticsEvent::hudShown(2));
        f.optedIn = false;
        f.service.track(AnalyticsEvent::shotIngested());
        f.service.setPersonProperties({{"b", 2}});
        // The lambda is read on each call, so this alone lets the next event through without
        // calling setOptedIn.
        f.optedIn = true; // the next call goes through at once
        f.service.track(AnalyticsEvent::hudQueued(3));
        f.settle();

        // hud.shown(2) arrives because it came after start while consent was true. The person
        // properties set before start and those set while opted out leave no $set event.
        QCOMPARE(f.eventNames(), QStringList({"hud.shown", "hud.queued"}));
        const QJsonObject body = f.server.requests.first().json();
        QCOMPARE(body.value("api_key").toString(), QStringLiteral("phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH"));
        for (const QJsonObject &e : f.events())
            QCOMPARE(props(e).value("$geoip_disable"), QJsonValue(true));
    }

    void startTwiceSetsUpAndRegistersOnce()
    {
        Fixture f;
        f.service.start();
        f.service.start();
        QCOMPARE(f.client.calls, QStringList({"setup", "register:$geoip_disable"}));
        QVERIFY(f.service.isStarted());
    }

    void optOutSendsItsNoticeThenNothing()
    {
        Fixture f;
        f.service.start();
        f.service.track(AnalyticsEvent::hudShown(1)); // queued, not yet sent
        f.optedIn = false;
        f.service.setOptedIn(false);
        // mid(2) skips setup and register. The queued hud.shown was captured before the notice yet
        // never arrives, while the notice does.
        QCOMPARE(f.client.calls.mid(2), QStringList({"capture:hud.shown", "capture:settings.analytics_opt_out_changed", "optOut"}));
        f.service.track(AnalyticsEvent::hudShown(2));
        // Calling the client directly while it is opted out is dropped as well, so the guard is
        // not only in the service.
        f.client.capture(QStringLiteral("direct"), std::nullopt); // the client itself drops it too
        f.settle();

        QCOMPARE(f.eventNames(), QStringList({"settings.analytics_opt_out_changed"}));
        QCOMPARE(props(f.events().first()).value("opted_in"), QJsonValue(false));
        QCOMPARE(f.client.queuedCount(), 0);

        // A second opt-out reports while the client is already out, so nothing leaves.
        f.service.setOptedIn(false);
        f.settle();
        QCOMPARE(f.events().size(), 1);

        // The client remembers being opted out across runs.
        AnalyticsClient later(f.defaults, f.clock);
        QVERIFY(later.isOptedOut());
    }

    void optInSendsItsNoticeAfterOptingIn()
    {
        Fixture f;
        f.service.start();
        f.optedIn = false;
        f.service.setOptedIn(false);
        f.settle();
        f.server.requests.clear();
        f.client.calls.clear();

        f.optedIn = true;
        f.service.setOptedIn(true);
        QCOMPARE(f.client.calls, QStringList({"optIn", "capture:settings.analytics_opt_out_changed"}));
        f.service.track(AnalyticsEvent::libraryScrolled(4));
        f.settle();
        QCOMPARE(f.eventNames(), QStringList({"settings.analytics_opt_out_changed", "library.scrolled"}));
        QCOMPARE(props(f.events().first()).value("opted_in"), QJsonValue(true));

        // Again while already in: reported again.
        f.service.setOptedIn(true);
        f.settle();
        QCOMPARE(f.eventNames().count("settings.analytics_opt_out_changed"), 2);
    }

    void switchBeforeStartDoesNothing()
    {
        Fixture f;
        f.service.setOptedIn(false);
        // Before start, setOptedIn reaches no client call and leaves the client opted in.
        QVERIFY(f.client.calls.isEmpty());
        QVERIFY(!f.client.isOptedOut());
    }

    void preferencesCarryTheChoiceToTheClient()
    {
        Fixture f;
        UserDefaults prefsDefaults(f.env.configDir() + "/brisolt/prefs.json");
        AnalyticsService *analytics = nullptr;
        PreferencesHooks hooks;
        hooks.setAnalyticsOptedIn = [&analytics](bool v) { analytics->setOptedIn(v); };
        PreferencesService prefs(prefsDefaults, hooks);
        // A second service sharing f.client, with consent read from the preferences; f.service is
        // never started here.
        AnalyticsService service(f.client, f.server.baseUrl().toString(), QStringLiteral("phc_token"),
                                 [&prefs] { return prefs.analyticsOptedIn(); });
        analytics = &service;

        prefs.setAnalyticsOptedIn(false); // not started: nothing happens
        QVERIFY(f.client.calls.isEmpty());
        service.start();
        service.track(AnalyticsEvent::hudShown(1));
        prefs.setAnalyticsOptedIn(false); // the same value is reported all the same
        service.track(AnalyticsEvent::hudShown(2));
        prefs.setAnalyticsOptedIn(true);
        service.track(AnalyticsEvent::hudShown(3));
        f.settle();

        QCOMPARE(f.eventNames(), QStringList({"settings.analytics_opt_out_changed", "settings.analytics_opt_out_changed", "hud.shown"}));
        const QList<QJsonObject> events = f.events();
        QCOMPARE(props(events[0]).value("opted_in"), QJsonValue(false));
        QCOMPARE(props(events[1]).value("opted_in"), QJsonValue(true));
        QCOMPARE(props(events[2]).value("queue_depth_at_show").toInteger(), 3);
    }

    void personPropertiesTravelAsOneSetEvent()
    {
        Fixture f;
        f.service.start();
        const QJsonObject person{{"current_capsule_count", 3}, {"appearance_mode", "dark"}, {"backend_enabled", false}};
        f.service.setPersonProperties(person);
        f.settle();
        QCOMPARE(f.eventNames(), QStringList({"$set"}));
        // Person properties go out as one "$set" event whose "$set" property holds the whole
        // object unchanged.
        QCOMPARE(props(f.events().first()).value("$set").toObject(), person);
    }

    void valuesKeepTheirKindsOnTheWire()
    {
        Fixture f;
        f.service.start();
        const QUuid target = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
        // 9007199254740993 is 2^53 + 1, which has no exact double, so it only survives if the
        // value stays an integer all the way to the body.
        f.service.track(AnalyticsEvent::shotRouted(RouteDestination::Capsule, true, RoutePath::Hud, target, 9007199254740993LL));
        f.settle();
        QCOMPARE(f.server.requests.size(), 1);
        const QByteArray raw = f.server.requests.first().body;
        QVERIFY2(raw.contains("\"time_to_route_ms\":9007199254740993"), raw);
        // The UUID goes out in upper case without braces.
        QVERIFY2(raw.contains("\"target_id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\""), raw);
        QVERIFY2(raw.contains("\"is_ai_routing\":true"), raw);
        QVERIFY(QCborValue::fromJsonValue(props(f.events().first()).value("time_to_route_ms")).isInteger());
    }

    void identifyTiesLaterEventsToTheUser()
    {
        Fixture f;
        f.service.start();
        f.service.track(AnalyticsEvent::hudShown(1));
        f.optedIn = false;
        // Identify is ignored while opted out, so only one identify call is logged even though it
        // is requested twice.
        f.service.identify(QStringLiteral("user-7")); // opted out: nobody is identified
        f.optedIn = true;
        f.service.identify(QStringLiteral("user-7"));
        f.service.track(AnalyticsEvent::hudShown(2));
        f.settle();

        const QString anonymous = f.defaults.string(AnalyticsClient::kAnonymousIdKey).value_or(QString());
        QVERIFY(!anonymous.isEmpty());
        QCOMPARE(f.client.calls.count("identify:user-7"), 1);
        const QList<QJsonObject> events = f.events();
        // Before identify, events use the stored anonymous id and $process_person_profile false.
        // The $identify event links that id through $anon_distinct_id, and later events use the
        // user id with no such flag.
        QCOMPARE(f.eventNames(), QStringList({"hud.shown", "$identify", "hud.shown"}));
        QCOMPARE(events[0].value("distinct_id").toString(), anonymous);
        QCOMPARE(props(events[0]).value("$process_person_profile"), QJsonValue(false));
        QCOMPARE(props(events[1]).value("$anon_distinct_id").toString(), anonymous);
        QCOMPARE(events[2].value("distinct_id").toString(), QStringLiteral("user-7"));
        QVERIFY(!props(events[2]).contains("$process_person_profile"));

        // The anonymous id stays the same on the next run.
        AnalyticsClient next(f.defaults, f.clock);
        QCOMPARE(next.distinctId(), anonymous);
    }

    void nothingLeavesWithoutAUsableHostAndToken_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("token");
        QTest::newRow("empty host") << QString("") << QString("phc_token");
        // A null host means this row uses the working loopback peer, so only the empty token
        // differs.
        QTest::newRow("empty token") << QString() << QString("");
        QTest::newRow("plain http elsewhere") << QString("http://analytics.example.com") << QString("phc_token");
    }

    void nothingLeavesWithoutAUsableHostAndToken()
    {
        QFETCH(QString, host);
        QFETCH(QString, token);
        Fixture f(host, token);
        f.service.start();
        f.service.track(AnalyticsEvent::hudShown(1));
        f.service.setOptedIn(false);
        f.settle();
        QVERIFY(!f.client.isEnabled());
        QVERIFY(f.server.requests.isEmpty());
        // Start, track and setOptedIn all ran, yet the client stays disabled, nothing is sent and
        // no anonymous id is stored.
        QVERIFY(!f.defaults.contains(AnalyticsClient::kAnonymousIdKey)); // no id is made for nothing
    }

    void failedBatchIsRetriedUnlessTheUserOptsOut()
    {
        Fixture f;
        f.service.start();
        f.refuseNextBatch();
        f.service.track(AnalyticsEvent::hudShown(1));
        f.settle();
        // After the 503 the event is put back in the queue, and the next settle sends it again as
        // a batch of one.
        QCOMPARE(f.client.queuedCount(), 1); // back in the queue
        f.settle();
        QCOMPARE(f.server.requests.size(), 2);
        QCOMPARE(f.server.requests.last().json().value("batch").toArray().size(), 1);

        // A batch waiting for its retry goes with the opt-out.
        f.server.requests.clear();
        f.refuseNextBatch();
        f.service.track(AnalyticsEvent::hudShown(2));
        f.settle();
        QCOMPARE(f.client.queuedCount(), 1);
        f.optedIn = false;
        f.service.setOptedIn(false);
        // Opting out empties the queue, so the waiting hud.shown is never retried.
        QCOMPARE(f.client.queuedCount(), 0);
        f.settle();
        // hud.shown still appears because events() includes the refused request recorded before
        // the opt-out.
        QCOMPARE(f.eventNames(), QStringList({"hud.shown", "settings.analytics_opt_out_changed"}));
    }
};

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_Analytics.moc"
