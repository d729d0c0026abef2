/*
 * Checks what the program does when it cannot use its library file, running the program in a child
 * process. Given `kChildSwitch`, `main` runs `startTheProgram` instead of the tests. That function
 * composes the program with its crash reporter and analytics sending to a loopback peer. It reads
 * the library window, drops three pictures into the watched folder, and prints a JSON summary to
 * stdout. For each data row, the parent makes the library unusable in one way, snapshots the data
 * folder, starts the child and checks the JSON and the folder. A fresh process gives the reporters
 * a first start each time. `revealShowsTheFileOrElseItsFolder` checks
 * `LibraryUnavailableModel::reveal` directly.
 */
#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "capture/FolderWatcher.h"
#include "capture/LibraryService.h"
#include "platform/LibraryStore.h"
#include "platform/UserDefaults.h"
#include "shell/LibraryUnavailableModel.h"
#include "telemetry/Analytics.h"
#include "telemetry/AnalyticsClient.h"
#include "telemetry/CrashReportClient.h"
#include "telemetry/CrashReporter.h"

#include "LoopbackPeer.h"
#include "ReadOnlyPath.h"
#include "RecordingDesktopServices.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QSqlQuery>
#include <QtTest>

using namespace brisolt;

namespace {

// This is the first argument that makes `main` run the program instead of the tests.
constexpr char kChildSwitch[] = "--start-the-program";

QString libraryPath(const test::TestEnvironment &env)
{
    return env.dataDir() + QStringLiteral("/brisolt/library.sqlite");
}

QString watchedFolder()
{
    return QDir::homePath() + QStringLiteral("/Shots");
}

// One start of the program as main() composes it, over the home in the
// environment, with its crash reporter and analytics sending to a loopback
// peer. Three screenshots are then saved into the watched folder. Prints what
// the library window showed and what the program did as JSON.
int startTheProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    Library::Owner library;
    test::RecordingLogSink log;
    test::LoopbackPeer peer;
    // Both paths answer 200 with an empty JSON object, so every request the clients send
    // completes.
    peer.respond(QStringLiteral("/api/1/store/"), 200, "{}");
    peer.respond(QStringLiteral("/batch/"), 200, "{}");
    // The reporters keep the first settings they are given, so the program's own start leaves these in place.
    CrashReporter::Options crash;
    CrashReporter::configureOptions(crash);
    crash.dsn = peer.baseUrl().toString().replace(QStringLiteral("://"), QStringLiteral("://key@")) + QStringLiteral("/1");
    CrashReportClient::shared().start(crash);
    AnalyticsClient::Configuration analytics;
    analytics.token = QStringLiteral("token");
    analytics.host = peer.baseUrl().toString();
    AnalyticsClient &analyticsClient = AnalyticsService::shared().client();
    analyticsClient.setup(analytics);
    // The clients are configured before the reporters start, so the reporters take these settings.
    CrashReporter::start();
    Analytics::start();

    QJsonObject seen;
    {
        test::ProgramWindows program;
        QQuickWindow *window = program.window("library");
        QQuickItem *view = nullptr;
        // Each early exit uses its own code, 2 to 5. The parent treats any non-zero code as a
        // failed start.
        if (!QTest::qWaitFor(
                [&] { return (view = window ? window->findChild<QQuickItem *>(QStringLiteral("libraryUnavailableView")) : nullptr); },
                20000))
            return 3;
        const auto text = [window](const char *name) {
            QQuickItem *item = window->findChild<QQuickItem *>(QLatin1String(name));
            return item ? item->property("text").toString() : QString();
        };
        // The view counts as shown only if both it and its window are visible.
        seen.insert(QStringLiteral("shown"), view->isVisible() && window->isVisible());
        seen.insert(QStringLiteral("title"), text("libraryUnavailableTitle"));
        seen.insert(QStringLiteral("reason"), text("libraryUnavailableReason"));
        seen.insert(QStringLiteral("path"), text("libraryUnavailablePath"));
        seen.insert(QStringLiteral("actions"), QJsonArray{text("revealLibraryButton"), text("quitButton")});
        // This records whether a library grid item exists at all, visible or not.
        seen.insert(QStringLiteral("grid"), window->findChild<QQuickItem *>(QStringLiteral("libraryView")) != nullptr);

        // A watcher of our own tells when the files are complete: by then the
        // program's, had it one, would have handed them on.
        QList<QUrl> arrived;
        FolderWatcher ours(QUrl::fromLocalFile(watchedFolder()), [&arrived](const QUrl &file) { arrived << file; });
        if (!ours.start())
            return 2;
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        for (const char *name : {"one.png", "two.png", "three.png"})
            picture.save(watchedFolder() + QLatin1Char('/') + QLatin1String(name));
        // The child waits up to 20 s for all three pictures to reach its own watcher.
        if (!QTest::qWaitFor([&] { return arrived.size() == 3; }, 20000))
            return 4;

        LibraryService &service = program.steps.library();
        seen.insert(QStringLiteral("pipeline"), service.pipeline() != nullptr);
        // The program counts as watching if either check says so.
        seen.insert(QStringLiteral("watching"), service.isWatching() || service.watcher() != nullptr);
        // Whatever analytics holds goes out now, and the answer comes back
        // after any crash report posted before it.
        analyticsClient.flush();
        // Queued events get a turn before the in-flight counts are polled.
        QCoreApplication::processEvents();
        if (!QTest::qWaitFor([&] { return analyticsClient.requestsInFlight() == 0 && CrashReportClient::shared().requestsInFlight() == 0; },
                             20000))
            return 5;
    }
    // The log is read after the program's scope has closed, so lines written while it was torn
    // down are included.
    QStringList lines;
    for (const test::RecordingLogSink::Entry &entry : log.entries())
        lines << entry.message;
    seen.insert(QStringLiteral("log"), QJsonArray::fromStringList(lines));
    QJsonArray crashReports;
    QJsonArray events;
    for (const test::LoopbackPeer::Request &request : peer.requests) {
        // Requests under "/api/" count as crash reports. Events come from any request's "batch"
        // array, so a request without one adds none.
        if (request.path.startsWith(QStringLiteral("/api/")))
            crashReports << request.json();
        for (const QJsonValue &event : request.json().value(QStringLiteral("batch")).toArray())
            events << event.toObject().value(QStringLiteral("event"));
    }
    seen.insert(QStringLiteral("crashReports"), crashReports);
    seen.insert(QStringLiteral("events"), events);
    // The whole result is one compact JSON document on stdout, which the parent parses in full.
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

} // namespace

class TestUnusableLibrary : public QObject {
    Q_OBJECT

    static QJsonObject startTheProgramOnce()
    {
        QProcess child;
        // The child's stderr passes through to the test's output; only stdout is parsed.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildSwitch)});
        // A timeout after 120 s, an abnormal exit or a non-zero code yields an empty object.
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    }

private Q_SLOTS:
    // The library file is left exactly as it was; the window says it can't be
    // opened and why, with nothing to do but show the file or quit; new files
    // in the watched folder are not taken in, and nothing is reported.
    void theWindowSaysWhyAndNothingIsTouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // The reason column is a prefix. The read-only reason continues with the system's message.
        QTest::newRow("written by a newer version") << "newer"
                                                    << "It was made by a newer version of Brisolt. Open it with that version.";
        QTest::newRow("read-only") << "read-only"
                                   << "The file or its folder can't be written to: ";
        QTest::newRow("not a database") << "text"
                                        << "The file isn't a Brisolt library, or it is damaged.";
    }

    void theWindowSaysWhyAndNothingIsTouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        test::TestEnvironment env;
        QVERIFY(QDir().mkpath(env.path(QStringLiteral("Shots"))));
        {
            // The scope ends `defaults` before the child starts. The settings name the Shots
            // folder as watched and mark onboarding done.
            UserDefaults defaults(env.configDir() + QStringLiteral("/brisolt/defaults.json"));
            defaults.setData(QStringLiteral("brisolt.watchedFolderBookmark"), env.path(QStringLiteral("Shots")).toUtf8());
            defaults.setBool(QStringLiteral("brisolt.hasCompletedOnboarding"), true);
        }
        {
            // A real library with one shot is created first, so each kind starts from a valid
            // file.
            LibraryStore store(libraryPath(env), Library::schema());
            QVERIFY(store.open());
            store.mainContext().insert(new Screenshot(QUrl::fromLocalFile(env.path(QStringLiteral("Shots/kept.png"))), Date::now()));
            QVERIFY(store.mainContext().save());
            if (kind == "newer")
                QVERIFY(QSqlQuery(store.database()).exec(QStringLiteral("PRAGMA user_version = 99")));
        }
        if (kind == "text")
            env.writeFile(QStringLiteral(".local/share/brisolt/library.sqlite"), "shopping list\n");
        std::optional<test::ReadOnlyPath> readOnly;
        if (kind == "read-only") {
            readOnly.emplace(libraryPath(env));
            // When the file can still be written, as under root, the read-only case is skipped.
            if (!readOnly->isReadOnly())
                QSKIP("this file system cannot keep root from writing");
        }
        const QString dataFolder = QFileInfo(libraryPath(env)).absolutePath();
        // The data folder is snapshotted before the start, to compare afterwards.
        const auto before = test::folderContents(dataFolder);

        const QJsonObject seen = startTheProgramOnce();
        QVERIFY2(!seen.isEmpty(), "the program did not start and end cleanly");

        QVERIFY(seen.value("shown").toBool());
        QCOMPARE(seen.value("title").toString(), QStringLiteral("Brisolt can't open its library"));
        QVERIFY2(seen.value("reason").toString().startsWith(reason), qPrintable(seen.value("reason").toString()));
        QCOMPARE(seen.value("path").toString(), libraryPath(env));
        QCOMPARE(seen.value("actions").toArray(), (QJsonArray{"Reveal in file manager", "Quit Brisolt"}));
        QVERIFY(!seen.value("grid").toBool());
        QVERIFY(!seen.value("pipeline").toBool());
        QVERIFY(!seen.value("watching").toBool());
        const QStringList lines = seen.value("log").toVariant().toStringList();
        // None of these messages may appear: no file taken in, no save tried.
        for (const char *never : {"new file from watcher", "ingest save failed", "ingest batch save failed", "shot lookup returned nil",
                                  "ingested shot", "save failed"}) {
            QVERIFY2(!lines.join('\n').contains(QLatin1String(never)), never);
        }
        // The open failure is logged exactly once.
        QCOMPARE(lines.filter(QStringLiteral("library open failed")).size(), 1);
        QCOMPARE(seen.value("crashReports").toArray(), QJsonArray());
        for (const QJsonValue &event : seen.value("events").toArray())
            QVERIFY2(!event.toString().startsWith(QLatin1String("error.")) && !event.toString().startsWith(QLatin1String("shot.")),
                     qPrintable(event.toString()));
        // The data folder must be exactly as it was before the start.
        QCOMPARE(test::folderContents(dataFolder), before);
    }

    void revealShowsTheFileOrElseItsFolder()
    {
        test::TestEnvironment env;
        test::RecordingDesktopServices desktop;
        const QString file = env.writeFile(QStringLiteral("data/library.sqlite"), "x");
        // The file exists, so `reveal` shows the file itself.
        LibraryUnavailableModel present(LibraryStore::OpenFailure::InUse, QStringLiteral("database is locked"), file, desktop);
        present.reveal();
        LibraryUnavailableModel absent(LibraryStore::OpenFailure::ReadOnly, QStringLiteral("Permission denied"),
                                       env.path(QStringLiteral("data/none/library.sqlite")), desktop);
        // The file is missing, so `reveal` shows its parent folder path instead.
        absent.reveal();
        QCOMPARE(desktop.revealedPaths, (QStringList{file, env.path(QStringLiteral("data/none"))}));
        // The ReadOnly reason combines the fixed words, the given detail and a closing period.
        QCOMPARE(absent.reason(), QStringLiteral("The file or its folder can't be written to: Permission denied."));
    }
};

int main(int argc, char **argv)
{
    // With the switch, this process is the child and runs the program once.
    if (argc > 1 && qstrcmp(argv[1], kChildSwitch) == 0)
        return startTheProgram(argc, argv);
    // Without the switch, the test slots run under QTest.
    QApplication app(argc, argv);
    TestUnusableLibrary test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_UnusableLibrary.moc"
