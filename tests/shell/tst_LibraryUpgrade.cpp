#include "ProgramWindows.h"
#include "app/Library.h"
#include "library/LibraryViewModel.h"
#include "platform/LibraryStore.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "shell/LibraryUpgradeScene.h"

#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <sqlite3.h>

using namespace brisolt;

namespace {

constexpr char kStartSwitch[] = "--start";
constexpr char kDiskFull[] = "disk-full";
// The window is closed as the content of the shots is copied, or as the log
// the steps wrote is folded back into the file.
constexpr char kCloseWhileCopying[] = "close-while-copying";
constexpr char kCloseWhileFolding[] = "close-while-folding";
constexpr int kLaunchTimeoutMs = 60000;
// Enough shots that each long statement of the step that moves the shots'
// content, and folding back the log the steps leave, outlasts the time the
// test takes to act on the log line that says it began.
constexpr int kManyShots = 20000;
// The step that moves the shots' content to a table of its own, copying every
// row; the libraries here are older than it.
constexpr int kContentStep = 8;

// The schema this program brings a library to.
int lastStep()
{
    return int(Library::schema().migrations.size());
}

// The content step's statement that starts with `begins`, as the upgrade's log names it.
QByteArray contentStepStatement(const QString &begins)
{
    const QStringList &step = Library::schema().migrations[kContentStep - 1];
    for (int i = 0; i < step.size(); ++i)
        if (step[i].trimmed().startsWith(begins))
            return QStringLiteral("library upgrade step %1 statement %2 of %3 started")
                .arg(kContentStep)
                .arg(i + 1)
                .arg(step.size())
                .toUtf8();
    return "(no such statement: " + begins.toUtf8() + ")";
}

// A disk that fills up: no connection of the process may grow the file by
// more than a few pages, and SQLite answers a write past that as it answers a
// full disk (SQLITE_FULL). The steps that only add a column or a small table
// fit; one that copies the screenshots does not.
int fillTheDisk(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_int64 pages = 0;
    sqlite3_exec(
        db, "PRAGMA page_count",
        [](void *out, int, char **values, char **) {
            *static_cast<sqlite3_int64 *>(out) = values[0] ? std::atoll(values[0]) : 0;
            return 0;
        },
        &pages, nullptr);
    const QByteArray limit = "PRAGMA max_page_count = " + QByteArray::number(pages + 16);
    sqlite3_exec(db, limit.constData(), nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

QString libraryPath()
{
    return LibraryStore::standardPath();
}

// A library as a program of `version` steps left it: `rows` screenshots, each
// holding about 3 KB as a vector, with their long values in the shot's own
// row, or from the content step on in a table of their own.
bool makeOlderLibrary(const QString &path, int version, int rows)
{
    StoreSchema older = Library::schema();
    older.migrations = older.migrations.mid(0, version);
    LibraryStore store(path, older);
    if (!store.open())
        return false;
    QSqlQuery q(store.database());
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(rows);
    if (version >= kContentStep)
        return q.exec(numbers + QStringLiteral(R"(INSERT INTO "Screenshot" (pk, "id", "fileURL", "capturedAt", "intentRaw")
                    SELECT i, printf('%08X-0000-4000-8000-000000000000', i), printf('file:///shots/%d.png', i), i, 'keep' FROM n)"))
            && q.exec(numbers + QStringLiteral(R"(INSERT INTO "ScreenshotContent" (pk, "ocrText", "aiDescription", "embeddingData")
                    SELECT i, 'receipt ' || i, 'A receipt.', randomblob(3000) FROM n)"));
    return q.exec(numbers + QStringLiteral(R"(INSERT INTO "Screenshot" ("id", "fileURL", "capturedAt", "ocrText", "aiDescription",
        "embeddingData", "intentRaw") SELECT printf('%08X-0000-4000-8000-000000000000', i), printf('file:///shots/%d.png', i), i,
        'receipt ' || i, 'A receipt.', randomblob(3000), 'keep' FROM n)"));
}

struct FileState {
    int version = -1;
    int rows = -1;
    QString integrity;
};

FileState fileState(const QString &path)
{
    FileState state;
    const QString connection = QStringLiteral("tst-library-upgrade-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                state.version = q.value(0).toInt();
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                state.integrity = q.value(0).toString();
            if (q.exec(QStringLiteral(R"(SELECT count(*) FROM "Screenshot")")) && q.next())
                state.rows = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return state;
}

// Whether the text item is drawn: shown, inside the window, and with pixels
// on it other than the window's own colour.
bool drawn(QQuickWindow *window, QQuickItem *text)
{
    if (!window || !text || !text->isVisible() || text->width() <= 0)
        return false;
    const QRectF box = text->mapRectToScene(text->boundingRect());
    if (!QRectF(0, 0, window->width(), window->height()).contains(box))
        return false;
    const QImage image = window->grabWindow();
    const QColor background = window->color();
    const qreal ratio = image.width() / qreal(window->width());
    const QRect pixels = QRectF(box.topLeft() * ratio, box.size() * ratio).toRect() & image.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (image.pixelColor(x, y) != background)
                return true;
    return false;
}

// One start of the program as main() composes it, over the home in the
// environment: the upgrade's window while it runs (its first step held until
// the window has been looked at), then the program's own windows. Prints what
// it saw as JSON.
int startOnce(int argc, char **argv)
{
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (mode == kDiskFull)
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&fillTheDisk));
    QApplication app(argc, argv);
    Library::Owner library;
    test::RecordingLogSink log;
    TerminationSignals termination;
    QTemporaryDir runtime;
    SingleInstance instance(runtime.filePath(QStringLiteral("instance.socket")));
    instance.listen();
    QJsonObject seen;
    const auto print = [&] {
        QJsonArray lines;
        for (const QString &line : log.messages(QStringLiteral("library")))
            lines.append(line);
        seen.insert(QStringLiteral("log"), lines);
        std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    };
    seen.insert(QStringLiteral("needed"), LibraryUpgradeScene::needed());
    if (LibraryUpgradeScene::needed()) {
        LibraryUpgradeScene scene;
        // The user closes the window, as its own close button does.
        const auto close = [&scene] {
            if (QQuickWindow *window = scene.window())
                window->close();
        };
        const QByteArray copying = contentStepStatement(QStringLiteral(R"(INSERT INTO "ScreenshotContent")"));
        if (mode == kCloseWhileCopying)
            QObject::connect(&scene.upgrade(), &LibraryStoreUpgrade::statementStarted, &app, [=](int step, int statement, int statements) {
                if (copying
                    == QStringLiteral("library upgrade step %1 statement %2 of %3 started")
                           .arg(step)
                           .arg(statement)
                           .arg(statements)
                           .toUtf8())
                    close();
            });
        if (mode == kCloseWhileFolding)
            QObject::connect(&scene.upgrade(), &LibraryStoreUpgrade::foldStarted, &app, close);
        QSemaphore looked;
        bool held = false;
        // On the upgrade's thread, before its first step writes anything.
        QObject::connect(
            &scene.upgrade(), &LibraryStoreUpgrade::stepStarted, &scene.upgrade(),
            [&looked, &held](int, int) {
                if (!std::exchange(held, true))
                    looked.acquire();
            },
            Qt::DirectConnection);
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, &app, [&] {
            QQuickWindow *window = scene.window();
            QQuickItem *title = window ? window->findChild<QQuickItem *>(QStringLiteral("libraryUpgradeTitle")) : nullptr;
            QQuickItem *progress = window ? window->findChild<QQuickItem *>(QStringLiteral("libraryUpgradeProgress")) : nullptr;
            if (!window || !window->isVisible() || !title || !progress || !drawn(window, title) || !drawn(window, progress))
                return;
            look.stop();
            seen.insert(QStringLiteral("windowTitle"), window->title());
            seen.insert(QStringLiteral("title"), title->property("text").toString());
            seen.insert(QStringLiteral("progress"), progress->property("text").toString());
            seen.insert(QStringLiteral("size"), QJsonArray{window->width(), window->height()});
            seen.insert(QStringLiteral("otherWindows"), int(QGuiApplication::topLevelWindows().size()) - 1);
            looked.release();
        });
        look.start();
        const bool goesOn = scene.run(termination, instance);
        seen.insert(QStringLiteral("goesOn"), goesOn);
        if (!held)
            looked.release();
        seen.insert(QStringLiteral("upgradeWindowVisibleAfter"), scene.window() && scene.window()->isVisible());
        if (!goesOn) {
            seen.insert(QStringLiteral("socketKept"), QFileInfo::exists(instance.socketPath()));
            print();
            return 0;
        }
        seen.insert(QStringLiteral("logBytesAfterUpgrade"), LibraryStore::logSize(libraryPath()));
    }

    PreferencesService::shared().setHasCompletedOnboarding(true);
    // The test libraries' shots have no files: with a watched folder that is
    // not there, the launch tidy leaves their rows for the next start.
    PreferencesService::shared().setWatchedFolder(QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("brisolt-no-such-folder"))));
    {
        test::ProgramWindows program;
        QQuickWindow *window = program.window("library");
        QQuickItem *view = nullptr;
        if (!window
            || !QTest::qWaitFor(
                [&] {
                    view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"));
                    if (!view)
                        view = window->findChild<QQuickItem *>(QStringLiteral("libraryUnavailableView"));
                    return view != nullptr;
                },
                kLaunchTimeoutMs))
            return 2;
        seen.insert(QStringLiteral("view"), view->objectName());
        seen.insert(QStringLiteral("libraryShown"), window->isVisible());
        if (auto *grid = view->property("viewModel").value<LibraryViewModel *>()) {
            if (!QTest::qWaitFor([grid] { return grid->totalCount() > 0; }, kLaunchTimeoutMs))
                return 3;
            seen.insert(QStringLiteral("shots"), grid->totalCount());
        }
        for (const char *name : {"libraryUnavailableReason", "libraryUnavailableChanges"}) {
            if (auto *text = window->findChild<QQuickItem *>(QLatin1String(name)))
                seen.insert(QLatin1String(name), drawn(window, text) ? text->property("text").toString() : QStringLiteral("(not drawn)"));
        }
    }
    print();
    return 0;
}

bool logHas(const QJsonObject &seen, const QString &fragment)
{
    for (const QJsonValue &line : seen.value(QStringLiteral("log")).toArray())
        if (line.toString().contains(fragment))
            return true;
    return false;
}

} // namespace

// A library made by an earlier version of the program, opened by this one.
class TestLibraryUpgrade : public QObject {
    Q_OBJECT

    // A library an earlier version left with many shots, made once.
    QTemporaryDir m_fixtures;

    QString manyShots() const { return m_fixtures.filePath(QStringLiteral("many.sqlite")); }

    bool copyManyShots() const { return QDir().mkpath(QFileInfo(libraryPath()).absolutePath()) && QFile::copy(manyShots(), libraryPath()); }

    // The program itself, over the test's home, its log read as it comes.
    class Program {
    public:
        explicit Program(const QProcessEnvironment &environment)
        {
            m_process.setProcessEnvironment(environment);
            m_process.setReadChannel(QProcess::StandardError);
            m_process.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        }
        ~Program()
        {
            if (m_process.state() != QProcess::NotRunning) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }

        pid_t pid() const { return pid_t(m_process.processId()); }
        QByteArray log() const { return m_log; }
        QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
        int exitCode() const { return m_process.exitCode(); }

        // Until a line holding `fragment` has been logged; false once the program ended without it.
        bool waitFor(const QByteArray &fragment)
        {
            while (!m_log.contains(fragment)) {
                const bool more = m_process.waitForReadyRead(4 * kLaunchTimeoutMs);
                m_log += m_process.readAllStandardError();
                if (!more && !m_log.contains(fragment))
                    return false;
            }
            return true;
        }
        bool end()
        {
            const bool ended = m_process.waitForFinished(4 * kLaunchTimeoutMs);
            m_log += m_process.readAllStandardError();
            return ended;
        }

    private:
        QProcess m_process;
        QByteArray m_log;
    };

    static QJsonObject startOnce(const char *mode = "")
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStartSwitch), QString::fromLatin1(mode)});
        if (!child.waitForFinished(4 * kLaunchTimeoutMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixtures.isValid());
        QVERIFY(makeOlderLibrary(manyShots(), 7, kManyShots));
    }

    // The window says what is going on from the start, alone; the log says
    // when it started, each step and when it ended; then the program goes on
    // as usual, with every shot.
    void anOlderLibraryIsUpdatedInAWindowOfItsOwn()
    {
        test::TestEnvironment env;
        QVERIFY(makeOlderLibrary(libraryPath(), 5, 300));
        const QJsonObject seen = startOnce();
        QVERIFY2(seen.value("needed").toBool(), qPrintable(QJsonDocument(seen).toJson()));
        QCOMPARE(seen.value("title").toString(), QStringLiteral("Updating your library…"));
        QCOMPARE(seen.value("windowTitle").toString(), QStringLiteral("Brisolt"));
        QCOMPARE(seen.value("progress").toString(), QStringLiteral("Step 1 of %1").arg(lastStep() - 5));
        QCOMPARE(seen.value("otherWindows").toInt(), 0);
        QVERIFY(seen.value("goesOn").toBool());
        QVERIFY(!seen.value("upgradeWindowVisibleAfter").toBool());
        QVERIFY(logHas(seen, QStringLiteral("library upgrade started from_schema=5 to_schema=%1").arg(lastStep())));
        for (int step = 6; step <= lastStep(); ++step)
            QVERIFY(logHas(seen, QStringLiteral("library upgrade step %1 committed ms=").arg(step)));
        QVERIFY(logHas(seen, QStringLiteral("library upgrade finished schema=%1 ms=").arg(lastStep())));
        QCOMPARE(seen.value("view").toString(), QStringLiteral("libraryView"));
        QVERIFY(seen.value("libraryShown").toBool());
        QCOMPARE(seen.value("shots").toInt(), 300);
        const FileState file = fileState(libraryPath());
        QCOMPARE(file.version, lastStep());
        QCOMPARE(file.integrity, QStringLiteral("ok"));

        // The next start has nothing to update.
        const QJsonObject again = startOnce();
        QVERIFY(!again.value("needed").toBool());
        QVERIFY(!logHas(again, "library upgrade"));
        QCOMPARE(again.value("shots").toInt(), 300);
    }

    // A library of the version just before, whose steps since only add
    // columns, opens at once: no window of its own, no wait, every shot.
    void aLibraryThatLacksOnlyQuickStepsOpensAtOnce()
    {
        test::TestEnvironment env;
        QVERIFY(makeOlderLibrary(libraryPath(), lastStep() - 1, 300));
        const QJsonObject seen = startOnce();
        QVERIFY2(!seen.value("needed").toBool(), qPrintable(QJsonDocument(seen).toJson()));
        QVERIFY(!logHas(seen, "library upgrade"));
        QCOMPARE(seen.value("view").toString(), QStringLiteral("libraryView"));
        QCOMPARE(seen.value("shots").toInt(), 300);
        const FileState file = fileState(libraryPath());
        QCOMPARE(file.version, lastStep());
        QCOMPARE(file.integrity, QStringLiteral("ok"));
    }

    // The disk fills as the content is copied: the steps before it are kept, the
    // window says so and how much room the update needs; with room again the
    // next start carries on from there.
    void aFullDiskKeepsTheStepsDoneAndSaysWhatRoomIsNeeded()
    {
        test::TestEnvironment env;
        QVERIFY(makeOlderLibrary(libraryPath(), 5, 2000));
        const qint64 size = QFileInfo(libraryPath()).size();
        const QJsonObject full = startOnce(kDiskFull);
        QVERIFY2(full.value("goesOn").toBool(), qPrintable(QJsonDocument(full).toJson()));
        QVERIFY(logHas(full, QStringLiteral("library upgrade failed at step %1").arg(kContentStep)));
        QVERIFY(logHas(full, "steps_kept=2"));
        QCOMPARE(full.value("view").toString(), QStringLiteral("libraryUnavailableView"));
        const QString reason = full.value("libraryUnavailableReason").toString();
        const QString needed = QLocale().formattedDataSize(size * 2, 1);
        QVERIFY2(reason.contains(QStringLiteral("disk that holds it is full")) && reason.contains(needed),
                 qPrintable(reason + " / " + needed));
        const QString changes = full.value("libraryUnavailableChanges").toString();
        QVERIFY2(!changes.contains(QStringLiteral("Nothing in it was changed")), qPrintable(changes));
        QVERIFY2(changes.contains(QStringLiteral("Part of its update")), qPrintable(changes));
        FileState file = fileState(libraryPath());
        QCOMPARE(file.version, 7);
        QCOMPARE(file.integrity, QStringLiteral("ok"));
        QCOMPARE(file.rows, 2000);

        const QJsonObject roomy = startOnce();
        QVERIFY(logHas(roomy, QStringLiteral("library upgrade started from_schema=7 to_schema=%1").arg(lastStep())));
        QVERIFY(logHas(roomy, QStringLiteral("library upgrade finished schema=%1").arg(lastStep())));
        QCOMPARE(roomy.value("progress").toString(), QStringLiteral("Step 1 of %1").arg(lastStep() - 7));
        QCOMPARE(roomy.value("shots").toInt(), 2000);
        file = fileState(libraryPath());
        QCOMPARE(file.version, lastStep());
        QCOMPARE(file.integrity, QStringLiteral("ok"));
    }

    // Logout or a close of the window at any moment of the update: the
    // program ends through its own way out, with status 0; the statement under
    // way is cut short and its step rolled back, or the log the steps wrote is
    // left to fold back; nothing is lost, and the next start carries on. A
    // start made while the stopped copy is still on its way out is a copy of
    // its own that does the update, not a request to the one leaving.
    void aStopAtAnyMomentEndsTheUpdateAndTheNextStartResumesIt_data()
    {
        QTest::addColumn<QByteArray>("moment");
        QTest::addColumn<int>("stoppedAt");
        QTest::addColumn<int>("stepsKept");
        QTest::newRow("as it starts") << QStringLiteral("library upgrade started from_schema=7 to_schema=%1").arg(lastStep()).toUtf8()
                                      << kContentStep << 0;
        QTest::newRow("while the content is copied")
            << contentStepStatement(QStringLiteral(R"(INSERT INTO "ScreenshotContent")")) << kContentStep << 0;
        QTest::newRow("while the old rows are freed")
            << contentStepStatement(QStringLiteral(R"(DELETE FROM "Screenshot")")) << kContentStep << 0;
        // Every step is done: the log they wrote is left to fold.
        QTest::newRow("while the log is folded back") << QByteArray("library upgrade folding the log back") << lastStep() << lastStep() - 7;
    }

    void aStopAtAnyMomentEndsTheUpdateAndTheNextStartResumesIt()
    {
        QFETCH(QByteArray, moment);
        QFETCH(int, stoppedAt);
        QFETCH(int, stepsKept);
        test::TestEnvironment env;
        QVERIFY(copyManyShots());
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("org.brisolt.Brisolt.library.debug=true"));
        // The update's own way out is checked here, not the watchdog's bound,
        // which a sanitizer build on a loaded machine can overrun.
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("60000"));

        Program first(environment);
        QVERIFY2(first.waitFor(moment), first.log().constData());
        QCOMPARE(::kill(first.pid(), SIGTERM), 0);
        QVERIFY2(first.waitFor("library upgrade stopping"), first.log().constData());
        QVERIFY2(QDir(runtime.path()).entryList({QStringLiteral("org.brisolt.Brisolt-*.socket")}, QDir::System).isEmpty(),
                 "the single-instance socket outlived the stop");
        Program next(environment);

        QVERIFY(first.end());
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(first.log().contains(QStringLiteral("library upgrade stopped at step %1 ms=").arg(stoppedAt).toUtf8()),
                 first.log().constData());
        QVERIFY2(first.log().contains(QStringLiteral("steps_kept=%1;").arg(stepsKept).toUtf8()), first.log().constData());
        QVERIFY2(!first.log().contains("library upgrade finished"), first.log().constData());
        QVERIFY2(!first.log().contains("did not end within"), first.log().constData());

        QVERIFY2(next.waitFor(QStringLiteral("library upgrade finished schema=%1").arg(lastStep()).toUtf8()), next.log().constData());
        if (stepsKept > 0)
            QVERIFY2(next.log().contains("library upgrade folding the log back"), next.log().constData());
        else
            QVERIFY2(next.log().contains(QStringLiteral("library upgrade step %1 committed").arg(kContentStep).toUtf8()),
                     next.log().constData());
        QCOMPARE(::kill(next.pid(), SIGTERM), 0);
        QVERIFY(next.end());
        QVERIFY2(next.exitCode() == 0, next.log().constData());
        const FileState file = fileState(libraryPath());
        QCOMPARE(file.version, lastStep());
        QCOMPARE(file.integrity, QStringLiteral("ok"));
        QCOMPARE(file.rows, kManyShots);
    }

    // A stop after the fold has copied its last page and before the sync
    // that ends it, which nothing interrupts: the fold synced the file as it
    // went, so that sync has at most a few pages left to write and the
    // program ends by itself, with status 0, no finding and no crash report.
    // The next start opens the library whole.
    void aStopBeforeTheFoldsClosingSyncLeavesItLittleToWrite()
    {
        // The fold syncs after every this many bytes: the library's few
        // hundred shots make a fold many times as large.
        constexpr qint64 syncEvery = 64 * 1024;
        test::TestEnvironment env;
        QVERIFY(makeOlderLibrary(libraryPath(), 7, 300));
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("org.brisolt.Brisolt.library.debug=true"));
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("60000"));
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_HOLD_FOLD_SYNC"), QStringLiteral("1"));
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_FOLD_SYNC_BYTES"), QString::number(syncEvery));

        Program first(environment);
        QVERIFY2(first.waitFor("library upgrade holding the fold's closing sync until stopped"), first.log().constData());
        QVERIFY2(first.log().contains("crash handler installed"), first.log().constData());
        QCOMPARE(::kill(first.pid(), SIGTERM), 0);
        QVERIFY(first.end());
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0, first.log().constData());
        QVERIFY2(!first.log().contains("did not end within"), first.log().constData());
        QVERIFY2(!first.log().contains("Sanitizer") && !first.log().contains("runtime error"), first.log().constData());
        QVERIFY(QDir(env.dataDir() + QStringLiteral("/brisolt/crash-reports")).entryList({QStringLiteral("crash-*")}).isEmpty());
        const QRegularExpressionMatch sync =
            QRegularExpression(QStringLiteral("fold's closing sync unsynced_bytes=(\\d+) syncs_before=(\\d+)"))
                .match(QString::fromUtf8(first.log()));
        QVERIFY2(sync.hasMatch(), first.log().constData());
        QCOMPARE_GT(sync.captured(2).toInt(), 0);
        QCOMPARE_LE(sync.captured(1).toLongLong(), syncEvery);
        // Read before the next start, whose launch tidy then removes the
        // rows of these shots (their files were never there), and from a
        // copy, so that the log the next start folds is left as it is.
        QTemporaryDir copy;
        for (const QString suffix : {QString(), QStringLiteral("-wal")})
            QVERIFY(QFile::copy(libraryPath() + suffix, copy.filePath(QStringLiteral("library.sqlite")) + suffix));
        const FileState stopped = fileState(copy.filePath(QStringLiteral("library.sqlite")));
        QCOMPARE(stopped.integrity, QStringLiteral("ok"));
        QCOMPARE(stopped.rows, 300);

        const QJsonObject next = startOnce();
        QCOMPARE(next.value("shots").toInt(), 300);
        const FileState file = fileState(libraryPath());
        QCOMPARE(file.version, lastStep());
        QCOMPARE(file.integrity, QStringLiteral("ok"));
    }

    // The upgrade names the file in a URI: a folder whose name holds what a
    // URI gives a meaning to is still the folder of the file it upgrades.
    void anUpgradeFindsItsFileWhateverTheFoldersName()
    {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("a #1 ?x=%20 é&b/library.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(makeOlderLibrary(path, 7, 20));
        LibraryStoreUpgrade upgrade(path, Library::schema());
        QSignalSpy finished(&upgrade, &LibraryStoreUpgrade::finished);
        upgrade.start();
        QVERIFY(finished.wait(kLaunchTimeoutMs));
        QVERIFY2(upgrade.succeeded(), qPrintable(upgrade.error()));
        const FileState file = fileState(path);
        QCOMPARE(file.version, lastStep());
        QCOMPARE(file.rows, 20);
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
    }

    // Closing the window is asked and done like a signal, from the window's own close.
    void closingTheWindowStopsTheUpdate_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("stoppedAt");
        QTest::addColumn<int>("stepsKept");
        QTest::newRow("while the content is copied") << QByteArray(kCloseWhileCopying) << kContentStep << 0;
        QTest::newRow("while the log is folded back") << QByteArray(kCloseWhileFolding) << lastStep() << lastStep() - 7;
    }

    void closingTheWindowStopsTheUpdate()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, stoppedAt);
        QFETCH(int, stepsKept);
        test::TestEnvironment env;
        QVERIFY(copyManyShots());
        const QJsonObject closed = startOnce(mode.constData());
        QVERIFY2(closed.value("needed").toBool(), qPrintable(QJsonDocument(closed).toJson()));
        QVERIFY(!closed.value("goesOn").toBool());
        QVERIFY(!closed.value("upgradeWindowVisibleAfter").toBool());
        QVERIFY(!closed.value("socketKept").toBool());
        QVERIFY2(logHas(closed, QStringLiteral("library upgrade stopped at step %1 ms=").arg(stoppedAt)),
                 qPrintable(QJsonDocument(closed).toJson()));
        QVERIFY2(logHas(closed, QStringLiteral("steps_kept=%1;").arg(stepsKept)), qPrintable(QJsonDocument(closed).toJson()));
        QVERIFY(!logHas(closed, QStringLiteral("library upgrade finished")));
        if (stepsKept > 0)
            QCOMPARE_GT(LibraryStore::logSize(libraryPath()), LibraryStore::largeLogBytes);

        const QJsonObject resumed = startOnce();
        QVERIFY2(logHas(resumed, QStringLiteral("library upgrade finished schema=%1").arg(lastStep())),
                 qPrintable(QJsonDocument(resumed).toJson()));
        QCOMPARE(logHas(resumed, QStringLiteral("library upgrade folding the log back")), true);
        QCOMPARE_LE(resumed.value("logBytesAfterUpgrade").toInteger(), 0);
        QCOMPARE(resumed.value("shots").toInt(), kManyShots);
        const FileState file = fileState(libraryPath());
        QCOMPARE(file.version, lastStep());
        QCOMPARE(file.integrity, QStringLiteral("ok"));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kStartSwitch) == 0)
        return startOnce(argc, argv);
    QApplication app(argc, argv);
    TestLibraryUpgrade test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LibraryUpgrade.moc"
