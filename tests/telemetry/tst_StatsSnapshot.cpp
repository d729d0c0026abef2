/*
 * Tests how StatsSnapshot counts the screenshot library through a model context, builds event and
 * person properties, and sends them through AnalyticsService to a loopback server, with an hourly
 * throttle time kept in UserDefaults. Each test builds a Fixture that wires a temporary
 * environment, the loopback peer, preferences, the analytics client and service, the snapshot and
 * a library store together. Screenshots are inserted into the store's main context, then the test
 * calls fire or awaits makeProperties. sentNames flushes the client and reads back the event names
 * of every batch the server received. The cases cover throttling, opt-out, a missing context,
 * rounding of shares, per-capsule counts, fires that overlap a count, and a failed fetch.
 */
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsClient.h"
#include "telemetry/StatsSnapshot.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "platform/LibraryReader.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"
#include "platform/UserDefaults.h"

#include "LoopbackPeer.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QCborValue>
#include <QCoroTask>
#include <QJsonArray>
#include <QtTest>

using namespace brisolt;

namespace {

// Fields are built in declaration order, so env comes first because later fields take their paths
// from it, and snapshot comes after the analytics service and defaults it is given.
struct Fixture {
    // The body runs only after every field exists, so the snapshot is pointed at the store's
    // context last.
    Fixture()
    {
        // Every flush posts to this path, and a 200 reply lets the client's in-flight count drop
        // back to zero.
        server.respond(QStringLiteral("/batch/"), 200, "{}");
        // A failed open only warns; the later comparisons of a test are what fail.
        if (!store.open())
            qWarning("store did not open: %s", qPrintable(store.error()));
        analytics.start();
        // Without a context, fire does nothing at all (see withoutContextNothingHappens).
        snapshot.setContext(&store.mainContext());
    }

    // A screenshot filed as given; the fetch sees it before any save.
    void add(std::optional<QUuid> capsule, std::optional<QUuid> folder = std::nullopt, std::optional<QString> group = std::nullopt)
    {
        // The counter gives each shot its own file name: the first is shot-1.png, the second
        // shot-2.png.
        auto *shot = new Screenshot(QUrl::fromLocalFile(env.path(QStringLiteral("shot-%1.png").arg(++shots))), Date::now());
        shot->setCapsuleID(capsule);
        shot->setFolderID(folder);
        shot->setGroupName(group);
        store.mainContext().insert(shot);
    }

    // Returns the events of every request received so far, in arrival order, so a second call also
    // repeats the names from the first; tests compare sizes against that running total.
    QStringList sentNames()
    {
        client.flush();
        // qWaitFor gives up after its default timeout and only warns, so a stalled request shows
        // up as a wrong list of names.
        if (!QTest::qWaitFor([this] { return client.requestsInFlight() == 0; }))
            qWarning("requests still in flight");
        QStringList names;
        for (const auto &r : server.requests) {
            for (const QJsonValue &e : r.json().value("batch").toArray())
                names << e.toObject().value("event").toString();
        }
        return names;
    }

    // Empty when the throttle key was never written.
    std::optional<qint64> storedTime() const { return defaults.integer(StatsSnapshot::throttleKey); }

    // Lets every count asked so far come back, with what it sets off.
    void settle()
    {
        // Each round waits for the reader's counts, then delivers the queued results; a result can
        // start another count (a forced fire that arrived meanwhile), which the next round waits
        // for.
        for (int round = 0; round < 4; ++round) {
            store.mainContext().reader().waitForIdle();
            QCoreApplication::processEvents();
        }
    }

    test::TestEnvironment env;
    test::LoopbackPeer server;
    // Holds the throttle time and the client's own state, kept apart from the preferences file
    // below.
    UserDefaults defaults{env.configDir() + "/brisolt/defaults.json"};
    UserDefaults prefsDefaults{env.configDir() + "/brisolt/prefs.json"};
    // The only time source the client and snapshot are given; advanceMs moves it, so throttle
    // tests need no real waiting.
    test::TestClock clock;
    PreferencesService prefs{prefsDefaults, {}};
    AnalyticsClient client{defaults, clock};
    // The opt-in lambda is asked again each time, so changing prefs later in a test takes effect.
    AnalyticsService analytics{client, server.baseUrl().toString(), QStringLiteral("phc_token"),
                               [this] { return prefs.analyticsOptedIn(); }};
    StatsSnapshot snapshot{prefs, analytics, defaults, clock};
    LibraryStore store{env.path("library.sqlite"), Library::schema()};
    int shots = 0;
};

// Gives -999 for a missing key or a non-integer value, so such a value never matches any expected
// count.
qint64 integer(const QJsonObject &o, const char *key)
{
    // A missing key yields an undefined value, which is not an integer and so becomes -999.
    const QJsonValue v = o.value(QLatin1String(key));
    // A count that arrives as a floating-point number fails every comparison.
    return QCborValue::fromJsonValue(v).isInteger() ? v.toInteger() : -999;
}

// Every key of a JSON value, at any depth.
void collectKeys(const QJsonValue &value, QSet<QString> &keys)
{
    // Object keys are added and their values searched in turn; arrays add only their elements'
    // keys, and scalars add nothing.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            keys.insert(it.key());
            collectKeys(it.value(), keys);
        }
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collectKeys(item, keys);
    }
}

} // namespace

class TestStatsSnapshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What reaches the analytics host, envelope and all (a snapshot of a
    // library with a capsule, a group and a folder, the person properties,
    // the tie to an account), is named in docs/Analytics.md.
    void everythingOnTheWireIsDocumented()
    {
        Fixture f;
        Capsule work;
        work.id = QUuid::createUuid();
        work.name = "Work";
        work.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(), "Bills", {"Gas"}}};
        Folder folder;
        folder.id = QUuid::createUuid();
        folder.name = "Private";
        f.prefs.setCapsules({work});
        f.prefs.setFolders({folder});
        f.add(work.id, std::nullopt, "Bills");
        // A forced fire, so the throttle cannot hold it back; its two events come before the
        // identify and the tracked event.
        f.snapshot.fire(true);
        f.analytics.identify(QStringLiteral("user-1"));
        f.analytics.track(AnalyticsEvent::hudShown(1));
        QCOMPARE(f.sentNames(), QStringList({"stats.snapshot", "$set", "$identify", "hud.shown"}));

        QSet<QString> keys;
        for (const auto &request : f.server.requests) {
            collectKeys(request.json(), keys);
            // Checks the raw request bytes, so the name cannot slip through in any field.
            QVERIFY2(!request.body.contains(folder.name.toUtf8()), "folder names are never sent");
        }
        // Proves the walk reached both snapshot properties and envelope fields before the keys are
        // checked against the document.
        QVERIFY(keys.contains(QStringLiteral("shot_count")) && keys.contains(QStringLiteral("$anon_distinct_id")));
        QFile doc(QStringLiteral(BRISOLT_SOURCE_DIR "/docs/Analytics.md"));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(doc.readAll());
        // Each key must appear in backticks, so a word that only happens to occur in the prose
        // does not count.
        for (const QString &key : std::as_const(keys))
            QVERIFY2(text.contains(u'`' + key + u'`'), qPrintable(key));
    }

    // The wait is 3,600,000 ms: one millisecond short is held back, exactly an hour sends, and a
    // time in the future holds an unforced fire back.
    void unforcedSnapshotsWaitAnHour_data()
    {
        QTest::addColumn<std::optional<qint64>>("storedAgo"); // ms before now; none = never stored
        QTest::addColumn<bool>("sends");
        QTest::newRow("never") << std::optional<qint64>() << true;
        QTest::newRow("3,599,999 ms ago") << std::optional<qint64>(3'599'999) << false;
        QTest::newRow("3,600,000 ms ago") << std::optional<qint64>(3'600'000) << true;
        QTest::newRow("in the future") << std::optional<qint64>(-60'000) << false;
    }

    void unforcedSnapshotsWaitAnHour()
    {
        QFETCH(std::optional<qint64>, storedAgo);
        QFETCH(bool, sends);
        Fixture f;
        const qint64 now = f.clock.nowMs();
        // A negative interval stores a future time: with -60,000 the stored time is now + 60,000.
        if (storedAgo)
            f.defaults.setInteger(StatsSnapshot::throttleKey, now - *storedAgo);
        f.snapshot.fire(false);
        // Counting runs asynchronously, so the stored time is polled until the send has happened.
        if (sends)
            QTRY_COMPARE(f.storedTime(), std::optional<qint64>(now));
        QCOMPARE(f.sentNames(), sends ? QStringList({"stats.snapshot", "$set"}) : QStringList());
        // When nothing is sent the stored time stays as written; value_or(0) only serves the
        // never-stored row, which always sends.
        QCOMPARE(f.storedTime(), sends ? std::optional<qint64>(now) : std::optional<qint64>(now - storedAgo.value_or(0)));
    }

    void storedTimesThatNeverBlock_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-5);
    }

    // A stored time of zero or below does not hold an unforced fire back: the time is rewritten to
    // now and both events go out.
    void storedTimesThatNeverBlock()
    {
        QFETCH(qint64, stored);
        Fixture f;
        f.defaults.setInteger(StatsSnapshot::throttleKey, stored);
        f.snapshot.fire(false);
        QTRY_COMPARE(f.storedTime(), std::optional<qint64>(f.clock.nowMs()));
        QCOMPARE(f.sentNames().size(), 2);
    }

    void forcedSnapshotGoesOutAndRestartsTheHour()
    {
        Fixture f;
        const qint64 now = f.clock.nowMs();
        // A stored time a minute ahead of the clock, which an unforced fire would wait on.
        f.defaults.setInteger(StatsSnapshot::throttleKey, now + 60'000); // clock set back
        f.snapshot.fire(true);
        QTRY_COMPARE(f.storedTime(), now);
        QCOMPARE(f.sentNames().size(), 2);
        f.clock.advanceMs(3'599'999);
        f.snapshot.fire(false);
        // Still 2 in the running total: 3,599,999 ms after the forced send, the hour has not
        // passed.
        QCOMPARE(f.sentNames().size(), 2);
    }

    void withoutContextNothingHappens()
    {
        Fixture f;
        f.snapshot.setContext(nullptr);
        f.snapshot.fire(true);
        QVERIFY(f.sentNames().isEmpty());
        // No context means no count and no throttle time written either.
        QVERIFY(!f.storedTime());
    }

    void optedOutSendsNothingButStoresTheTime()
    {
        Fixture f;
        f.prefs.setAnalyticsOptedIn(false);
        f.snapshot.fire(false);
        // The time is stored even though nothing is sent, so the hour restarts while opted out.
        QTRY_COMPARE(f.storedTime(), f.clock.nowMs());
        QVERIFY(f.sentNames().isEmpty());
    }

    void emptyLibrary()
    {
        Fixture f;
        // makeProperties yields the event properties first and the person properties second.
        const auto [event, person] = QCoro::waitFor(f.snapshot.makeProperties());
        for (const char *key : {"screenshots_total_count", "screenshots_routed_count", "screenshots_inbox_count", "screenshots_inbox_pct",
                                "routed_to_capsule_pct", "routed_to_folder_pct", "capsule_count", "folder_count"})
            QCOMPARE(integer(event, key), 0);
        // With no shots, every share is 0 except the inbox share of routed shots, which is 100.
        QCOMPARE(integer(event, "routed_to_inbox_pct"), 100);
        QCOMPARE(event.size(), 17);
        QCOMPARE(person.size(), 9);
    }

    void sharesOfRoutedRoundHalvesAway()
    {
        Fixture f;
        Capsule capsule;
        capsule.id = QUuid::createUuid();
        f.prefs.setCapsules({capsule});
        f.add(capsule.id);
        QList<Folder> folders;
        for (int i = 0; i < 7; ++i) {
            folders.append(Folder{QUuid::createUuid(), QStringLiteral("F%1").arg(i), Date{0}});
            // One shot goes to the capsule and seven to folders, so eight are routed; the folders
            // are registered only after the shots are added.
            f.add(std::nullopt, folders.last().id);
        }
        f.prefs.setFolders(folders);
        const QJsonObject event = QCoro::waitFor(f.snapshot.makeProperties()).first;
        // 1 of 8 is 12.5% and 7 of 8 is 87.5%; both halves round up, to 13 and 88, so the shares
        // add to 101.
        QCOMPARE(integer(event, "routed_to_capsule_pct"), 13);
        QCOMPARE(integer(event, "routed_to_folder_pct"), 88);
        QCOMPARE(integer(event, "routed_to_inbox_pct"), 0);
        QCOMPARE(integer(event, "screenshots_routed_count"), 8);
        QCOMPARE(integer(event, "screenshots_inbox_pct"), 0);
    }

    void capsulesGroupsAndFoldersAreCounted()
    {
        Fixture f;
        Capsule work;
        work.id = QUuid::createUuid();
        work.name = "Work";
        work.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(), "Bills", {"Gas", "Water"}},
                                CapsuleGroup{QUuid::createUuid(), "Trips", {"Rail"}}};
        Folder folder;
        folder.id = QUuid::createUuid();
        folder.name = "Never sent";
        f.prefs.setCapsules({work});
        f.prefs.setFolders({folder});
        f.prefs.setAppearance(PreferencesService::Appearance::Light);
        f.prefs.setUseBackend(true);
        f.snapshot.setCloudAPIKeyProvider([] { return std::optional<QString>(QStringLiteral("sk-test")); });
        f.add(work.id, std::nullopt, "Bills");
        f.add(work.id, std::nullopt, "bills");
        f.add(work.id);
        // Filed under a capsule that no longer exists (lost with settings that
        // could not be saved): unfiled, as the library shows it.
        f.add(QUuid::createUuid(), std::nullopt, "Bills");
        f.add(std::nullopt, folder.id);
        f.add(std::nullopt);
        // Here the shots are saved; the other tests count inserted, unsaved ones.
        QVERIFY(f.store.mainContext().save());

        const auto [event, person] = QCoro::waitFor(f.snapshot.makeProperties());
        QCOMPARE(integer(event, "screenshots_total_count"), 6);
        QCOMPARE(integer(event, "screenshots_routed_count"), 4);
        QCOMPARE(integer(event, "screenshots_inbox_count"), 2);
        QCOMPARE(integer(event, "screenshots_inbox_pct"), 33);
        QCOMPARE(integer(event, "routed_to_capsule_pct"), 75);
        QCOMPARE(integer(event, "routed_to_folder_pct"), 25);
        const QJsonObject capsule = event.value("capsules").toArray().first().toObject();
        QCOMPARE(capsule.value("id").toString(), work.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(capsule.value("name").toString(), QStringLiteral("Work"));
        // Three shots in Work (Bills, bills and ungrouped); the one under the unknown capsule is
        // not counted here.
        QCOMPARE(integer(capsule, "total_shot_count"), 3);
        QCOMPARE(integer(capsule, "group_count"), 2);
        // Two items in Bills plus one in Trips.
        QCOMPARE(integer(capsule, "total_item_count"), 3);
        const QJsonArray groups = capsule.value("groups").toArray();
        QCOMPARE(groups.at(0).toObject(), QJsonObject({{"name", "Bills"}, {"item_count", 2}, {"shot_count", 1}})); // "bills" is not "Bills"
        QCOMPARE(groups.at(1).toObject(), QJsonObject({{"name", "Trips"}, {"item_count", 1}, {"shot_count", 0}}));
        // A folder is reported only by its upper-cased id and shot count; its name is left out.
        QCOMPARE(event.value("folders").toArray().first().toObject(),
                 QJsonObject({{"id", folder.id.toString(QUuid::WithoutBraces).toUpper()}, {"shot_count", 1}}));
        QCOMPARE(event.value("appearance_mode").toString(), QStringLiteral("light"));
        QCOMPARE(event.value("launch_at_login"), QJsonValue(false));
        QCOMPARE(event.value("backend_enabled"), QJsonValue(true));
        QCOMPARE(event.value("byok_enabled"), QJsonValue(true));
        // Neither launch at login nor the retention period is set in this test, so these values
        // come from defaults.
        QCOMPARE(integer(event, "auto_cleanup_retention_days"), 14);

        QCOMPARE(person,
                 QJsonObject({{"has_completed_onboarding", false},
                              {"has_topped_up", false},
                              {"current_screenshots_total", 6},
                              {"current_capsule_count", 1},
                              {"current_folder_count", 1},
                              {"current_inbox_unrouted_count", 2},
                              {"appearance_mode", "light"},
                              {"backend_enabled", true},
                              {"analytics_opted_in", true}}));

        // A provider that returns an empty key counts as no key.
        f.snapshot.setCloudAPIKeyProvider([] { return std::optional<QString>(QString()); });
        QCOMPARE(QCoro::waitFor(f.snapshot.makeProperties()).first.value("byok_enabled"), QJsonValue(false));
    }

    // The library is counted off the GUI thread. Fires that come meanwhile:
    // an hourly one is the snapshot on its way; forced ones send one more
    // after it (it may have counted before what forced them), however many.
    void firesWhileCountingSendAtMostOneMore_data()
    {
        QTest::addColumn<QList<bool>>("forced");
        QTest::addColumn<int>("snapshots");
        QTest::newRow("forced") << QList<bool>{true} << 1;
        QTest::newRow("hourly twice") << QList<bool>{false, false} << 1;
        QTest::newRow("forced, then hourly") << QList<bool>{true, false} << 1;
        // The hourly fire starts the count; the forced one may predate what it counted, so one
        // more follows. With three forced fires, the second and third fold into a single extra
        // snapshot.
        QTest::newRow("hourly, then forced") << QList<bool>{false, true} << 2;
        QTest::newRow("forced three times") << QList<bool>{true, true, true} << 2;
    }
    void firesWhileCountingSendAtMostOneMore()
    {
        QFETCH(QList<bool>, forced);
        QFETCH(int, snapshots);
        Fixture f;
        f.add(std::nullopt);
        f.add(std::nullopt);
        // Two saved shots, so every snapshot, including a follow-up, must report a total of 2.
        QVERIFY(f.store.mainContext().save());
        for (bool force : forced)
            f.snapshot.fire(force);
        // Lets any follow-up count run and send before the names are read.
        f.settle();
        const QStringList sent = f.sentNames();
        QCOMPARE(sent.count(QStringLiteral("stats.snapshot")), snapshots);
        // Each snapshot event is paired with its own $set.
        QCOMPARE(sent.count(QStringLiteral("$set")), snapshots);
        for (const auto &r : std::as_const(f.server.requests))
            for (const QJsonValue &e : r.json().value("batch").toArray())
                if (e.toObject().value("event").toString() == QStringLiteral("stats.snapshot"))
                    QCOMPARE(integer(e.toObject().value("properties").toObject(), "screenshots_total_count"), 2);
    }

    void failedFetchReportsAnEmptyLibraryWithItsCapsules()
    {
        Fixture f;
        Capsule c;
        c.id = QUuid::createUuid();
        c.name = "C";
        f.prefs.setCapsules({c});
        // This shot sits in the fixture's store, which the snapshot no longer reads after the
        // switch below.
        f.add(std::nullopt);
        // A store that cannot be opened fails every fetch.
        LibraryStore broken(f.env.home(), Library::schema());
        QVERIFY(!broken.open());
        // Every count now fails, but the capsules still come from the preferences.
        f.snapshot.setContext(&broken.mainContext());
        const QJsonObject event = QCoro::waitFor(f.snapshot.makeProperties()).first;
        QCOMPARE(integer(event, "screenshots_total_count"), 0);
        QCOMPARE(integer(event, "capsule_count"), 1);
        // The failed fetch is reported as zero shots, while the capsule list from the preferences
        // is still reported in full.
        QCOMPARE(integer(event.value("capsules").toArray().first().toObject(), "total_shot_count"), 0);
    }
};

// Runs with a QCoreApplication, whose event loop the waits, processEvents and coroutine awaits
// depend on.
QTEST_GUILESS_MAIN(TestStatsSnapshot)
#include "tst_StatsSnapshot.moc"
