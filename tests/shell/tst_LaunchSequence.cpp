/*
 * Drives LaunchSequence's start-up, launch task and watched-folder follower against
 * RecordingSteps, a LaunchSteps that logs each call as a short token, and compares the logged list
 * with the one each data row expects. Each test builds a Fixture, whose preferences live on a
 * defaults file inside a fresh TestEnvironment and which hands those preferences to the steps so
 * startWatching can read the folder. The launch task and the follower are given a plain QObject as
 * their window; destroying it mid-task is how one test checks that the task stops before recovery.
 */
#include "app/PreferencesService.h"
#include "platform/UserDefaults.h"
#include "shell/LaunchSequence.h"

#include "TestEnvironment.h"

#include <QCoro/QCoroTimer>
#include <QtTest>

using namespace brisolt;

namespace {

// Records every step; the two awaited steps take a little real time so the
// order around them shows.
class RecordingSteps : public LaunchSteps {
public:
    // Kept in call order; each row's expected list is compared with this whole list, so an extra,
    // missing or reordered step fails the test.
    QStringList calls;
    // Empty unless a row stands for a known user; currentUserId returns it as it is.
    std::optional<QString> userId;
    bool started = false;
    bool watching = false;
    bool libraryOpen = true;
    // Set by Fixture; startWatching dereferences it, so steps used outside a Fixture need it set
    // first.
    const PreferencesService *prefs = nullptr;
    QUrl folder; // of the last start, until stopped

    void startCrashReporter() override { calls << "crash"; }
    void startAnalytics() override
    {
        calls << "analytics";
        started = true;
    }
    bool analyticsIsStarted() const override { return started; }
    QCoro::Task<std::optional<QString>> currentUserId() override
    {
        calls << "userId";
        co_return userId;
    }
    void identify(const QString &id) override { calls << "identify:" + id; }
    void trackAppStarted(bool first) override { calls << QStringLiteral("app_started:%1").arg(first); }
    bool libraryIsOpen() override { return libraryOpen; }
    void configureLibrary() override { calls << "configure"; }
    void reEmbedStaleScreenshots() override { calls << "reembed"; }
    void fireStatsSnapshot() override { calls << "stats"; }
    void startWatching() override
    {
        // Read from the preferences at the moment of the call, so a "pick" that sets the folder
        // before starting records the new one.
        folder = prefs->watchedFolder();
        // The URL's fileName is the folder's last path component, so ".../Shots" logs
        // "watch:Shots"; with no folder set the token is plain "watch".
        calls << (folder.isEmpty() ? QStringLiteral("watch") : QStringLiteral("watch:") + folder.fileName());
        watching = true;
    }
    void stopWatching() override
    {
        calls << "stop";
        watching = false;
        folder.clear();
    }
    bool isWatching() const override { return watching; }
    QUrl watchedFolder() const override { return folder; }
    QCoro::Task<> refreshBalance() override
    {
        calls << "balance:begin";
        // The 30 ms of real time means a step that wrongly ran during the refresh would log
        // between begin and end, and it gives the window-closing test a point at which the task is
        // suspended.
        QTimer timer;
        timer.start(30);
        co_await timer;
        calls << "balance:end";
    }
    QCoro::Task<> recoverInFlightRoutes(QList<Capsule> capsules) override
    {
        // Only the number of capsules is logged; launchTaskSteps sets exactly one, hence
        // "recover:1".
        calls << QStringLiteral("recover:%1").arg(capsules.size());
        co_return;
    }
};

// Members initialise in declaration order: env must come first because folder and defaults are
// built from its paths, and defaults before prefs, which is built over it.
struct Fixture {
    test::TestEnvironment env;
    QString folder = env.path("Shots");
    UserDefaults defaults{env.configDir() + "/brisolt/defaults.json"};
    PreferencesService prefs{defaults, {}};
    RecordingSteps steps;
    Fixture()
    {
        // Only the directory is made here; the preferences point at it only in rows that ask for a
        // folder.
        QDir().mkpath(folder);
        steps.prefs = &prefs;
    }
};

} // namespace

class TestLaunchSequence : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpOrderAndIdentification_data()
    {
        QTest::addColumn<bool>("knownUser");
        QTest::addColumn<bool>("optedIn");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QStringList>("expected");
        // identify appears only in the row of a known, opted-in user, and app_started logs 1 only
        // in the row not yet onboarded.
        QTest::newRow("first launch") << false << true << false << QStringList{"crash", "analytics", "app_started:1", "userId"};
        QTest::newRow("known user, opted in") << true << true << true
                                              << QStringList{"crash", "analytics", "app_started:0", "userId", "identify:U1"};
        QTest::newRow("known user, opted out") << true << false << true << QStringList{"crash", "analytics", "app_started:0", "userId"};
    }

    void startUpOrderAndIdentification()
    {
        QFETCH(bool, knownUser);
        QFETCH(bool, optedIn);
        QFETCH(bool, onboarded);
        Fixture f;
        f.prefs.setAnalyticsOptedIn(optedIn);
        f.prefs.setHasCompletedOnboarding(onboarded);
        if (knownUser)
            f.steps.userId = QStringLiteral("U1");
        QCoro::waitFor(LaunchSequence::startUp(f.prefs, f.steps));
        QTEST(f.steps.calls, "expected");
    }

    void launchTaskSteps_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("backend");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("libraryOpen");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first launch") << false << false << false << true << QStringList{"configure", "reembed", "stats"};
        QTest::newRow("onboarded with folder") << true << false << true << true
                                               << QStringList{"configure", "reembed", "stats", "watch:Shots", "recover:1"};
        // Only this row uses the backend, and recover follows balance:end, so recovery waits for
        // the refresh to finish rather than starting beside it.
        QTest::newRow("recovery waits for the balance")
            << true << true << true << true
            << QStringList{"configure", "reembed", "stats", "watch:Shots", "balance:begin", "balance:end", "recover:1"};
        // Nothing is read from, watched into or reported about a library that cannot be opened.
        QTest::newRow("library cannot be opened") << true << true << true << false << QStringList{};
    }

    void launchTaskSteps()
    {
        QFETCH(bool, folder);
        QFETCH(bool, backend);
        QFETCH(bool, onboarded);
        QFETCH(bool, libraryOpen);
        Fixture f;
        f.steps.libraryOpen = libraryOpen;
        if (folder)
            f.prefs.setWatchedFolder(QUrl::fromLocalFile(f.folder));
        f.prefs.setUseBackend(backend);
        f.prefs.setHasCompletedOnboarding(onboarded);
        // One capsule, so any recovery step logs "recover:1".
        f.prefs.setCapsules({{QUuid::createUuid(), "A", std::nullopt, std::nullopt, Date::now(), {}, false}});
        QObject window;
        QCoro::waitFor(LaunchSequence::runLaunchTask(f.prefs, f.steps, &window));
        QTEST(f.steps.calls, "expected");
    }

    void closingTheWindowMidTaskStopsIt()
    {
        auto f = std::make_unique<Fixture>();
        f->prefs.setUseBackend(true);
        f->prefs.setHasCompletedOnboarding(true);
        // Held by unique_ptr so it can be destroyed while the task is still suspended in the
        // balance refresh.
        auto window = std::make_unique<QObject>();
        auto task = LaunchSequence::runLaunchTask(f->prefs, f->steps, window.get());
        window.reset(); // closed while the balance refresh is awaited
        QCoro::waitFor(std::move(task));
        // The refresh already under way still runs to its end after the window goes; only the
        // steps after it are skipped.
        QCOMPARE(f->steps.calls.last(), QStringLiteral("balance:end"));
        QVERIFY(!f->steps.calls.join(' ').contains("recover"));
    }

    // What the user does, a turn of the event loop between the lines: "set"
    // a folder (as the settings, the first run or a sync do), "pick" one as
    // the library window does (stop, set, start at once), or "clear" it.
    void watchedFolderChanges_data()
    {
        QTest::addColumn<bool>("libraryOpen");
        QTest::addColumn<QStringList>("done");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("set while not watching") << true << QStringList{"set Shots"} << QStringList{"watch:Shots"};
        QTest::newRow("another folder moves the watch")
            << true << QStringList{"set Shots", "set Other"} << QStringList{"watch:Shots", "watch:Other"};
        QTest::newRow("cleared") << true << QStringList{"set Shots", "clear"} << QStringList{"watch:Shots", "stop"};
        // A pick calls stop and start itself; the expected list shows the follower adds no second
        // restart for the folder the pick set.
        QTest::newRow("a picker's own restart stands")
            << true << QStringList{"set Shots", "pick Other"} << QStringList{"watch:Shots", "stop", "watch:Other"};
        // Both folders are set within one turn, and the follower acts once, on the last of them.
        QTest::newRow("changes of one turn settle once") << true << QStringList{"set Shots+Other"} << QStringList{"watch:Other"};
        // With the library unopenable the follower neither watches nor stops, whatever the folder
        // does.
        QTest::newRow("library cannot be opened") << false << QStringList{"set Shots", "set Other", "clear"} << QStringList{};
    }

    void watchedFolderChanges()
    {
        QFETCH(bool, libraryOpen);
        QFETCH(QStringList, done);
        Fixture f;
        f.steps.libraryOpen = libraryOpen;
        QObject window;
        LaunchSequence::followWatchedFolder(f.prefs, f.steps, &window);
        // Creates the directory before returning its URL, so every named folder exists when it is
        // watched.
        const auto folder = [&f](const QString &name) {
            QDir().mkpath(f.env.path(name));
            return QUrl::fromLocalFile(f.env.path(name));
        };
        for (const QString &line : std::as_const(done)) {
            // "set Shots+Other" splits into the word "set" and the names "Shots+Other"; any word
            // other than "set" or "pick" clears the folder.
            const QString what = line.section(u' ', 0, 0);
            const QString names = line.section(u' ', 1);
            if (what == QStringLiteral("set")) {
                for (const QString &name : names.split(u'+'))
                    f.prefs.setWatchedFolder(folder(name));
            } else if (what == QStringLiteral("pick")) {
                f.steps.stopWatching();
                f.prefs.setWatchedFolder(folder(names));
                f.steps.startWatching();
            } else {
                f.prefs.setWatchedFolder({});
            }
            // The follower settles on the next turn; a sentinel posted now runs after it.
            bool turned = false;
            QMetaObject::invokeMethod(
                &window, [&turned] { turned = true; }, Qt::QueuedConnection);
            // QTRY_VERIFY spins the event loop until the sentinel has run, so the next line starts
            // only after the follower has settled.
            QTRY_VERIFY(turned);
        }
        QTEST(f.steps.calls, "expected");
    }
};

QTEST_MAIN(TestLaunchSequence)
#include "tst_LaunchSequence.moc"
