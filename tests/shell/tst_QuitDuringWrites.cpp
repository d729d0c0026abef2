#include "app/Library.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/CapsuleDeletion.h"
#include "capture/CapturePipeline.h"
#include "capture/PipelineReporter.h"
#include "platform/LibraryStore.h"
#include "platform/Uuid.h"
#include "shell/BrisoltApp.h"

#include "LoopbackPeer.h"
#include "ManyShots.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <csignal>

using namespace brisolt;

namespace {

constexpr char kProgramSwitch[] = "--program";
constexpr int kLaunchTimeoutMs = 60000;
constexpr int kShots = 2000; // four chunks of a write by key
const QUuid kFrom = QUuid::fromString(QStringLiteral("{6A1B2C3D-0000-4000-8000-00000000000A}"));
const QUuid kTo = QUuid::fromString(QStringLiteral("{6A1B2C3D-0000-4000-8000-00000000000B}"));

QByteArray g_action;

Capsule capsule(const QUuid &id, const QString &name)
{
    Capsule c;
    c.id = id;
    c.name = name;
    return c;
}

// Once the program's library is open, starts what the parent asked for, as
// the program's own controls start it.
void startActionOnceOpen()
{
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        if (!Library::store().isOpen())
            return;
        poll->stop();
        ModelContext &context = Library::context();
        auto *pipeline = new CapturePipeline(context, PipelineReporter::program(), {}, poll);
        QList<qint64> keys;
        QSqlQuery q(context.database());
        q.exec(QStringLiteral(R"(SELECT pk FROM "Screenshot")"));
        while (q.next())
            keys.append(q.value(0).toLongLong());
        if (g_action == "reset") {
            pipeline->removeAllRecords(); // what Settings → Advanced → reset runs
        } else if (g_action == "capsule-delete") {
            deleteCapsule(context, PreferencesService::shared(), kFrom);
        } else if (g_action == "edit") {
            // An edit the quit must save: nothing else would.
            context.setAutosaveEnabled(false);
            auto newest = context.fetch<Screenshot>(FetchDescriptor().withLimit(1));
            if (newest && !newest->isEmpty())
                newest->first()->setManualTags({QStringLiteral("kept")});
            Log::info(Log::library(), QStringLiteral("edited"));
        } else if (g_action == "bulk-move") {
            pipeline->bulkMove(keys, std::optional<Capsule>(capsule(kTo, QStringLiteral("Travel"))));
        }
    });
    poll->start(20);
}

// The program itself, as main() runs it, with one action started in it.
int runProgram(int argc, char **argv)
{
    g_action = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (!g_action.isEmpty())
        qAddPreRoutine(&startActionOnceOpen);
    return BrisoltApp::run(1, argv);
}

struct Rows {
    int shots = -1;
    int from = -1;    // still in the first capsule, as they were
    int moved = -1;   // in the second capsule, with nothing of the first left
    int unfiled = -1; // in no capsule, with nothing of the first left
    int torn = -1;    // anything else: a row half written
    QString integrity;
};

Rows rowsOf(const QString &path)
{
    Rows rows;
    LibraryStore store(path, Library::schema());
    if (!store.open())
        return rows;
    QSqlQuery q(store.database());
    auto count = [&q](const QString &where) {
        if (!q.exec(QStringLiteral(R"(SELECT count(*) FROM "Screenshot" WHERE %1)").arg(where)) || !q.next())
            return -1;
        return q.value(0).toInt();
    };
    const QString from = uuidString(kFrom);
    const QString to = uuidString(kTo);
    rows.shots = count(QStringLiteral("1"));
    rows.from = count(QStringLiteral(R"("capsuleID" = '%1' AND "groupName" = 'g')").arg(from));
    rows.moved = count(QStringLiteral(R"("capsuleID" = '%1' AND "groupName" IS NULL)").arg(to));
    rows.unfiled = count(QStringLiteral(R"("capsuleID" IS NULL AND "groupName" IS NULL)"));
    rows.torn = rows.shots - rows.from - rows.moved - rows.unfiled;
    if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
        rows.integrity = q.value(0).toString();
    return rows;
}

} // namespace

// A quit while the library writes many rows: the chunk under way is
// finished, nothing after it starts, and the program ends by itself with
// status 0, no sanitizer finding and no crash.
class TestQuitDuringWrites : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    QString libraryPath() const { return LibraryStore::standardPath(); }
    QString shotsFolder() const { return env.path(QStringLiteral("shots")); }

    // kShots shots in the first capsule, their files there or not.
    bool makeLibrary(bool withFiles)
    {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(libraryPath() + suffix);
        QDir(shotsFolder()).removeRecursively();
        env.makeDir(QStringLiteral("shots"));
        // A folder with none of its screenshots left reads as one out of
        // reach, which the tidy leaves alone: the first one is always there.
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::white);
        if (!pixel.save(shotsFolder() + QStringLiteral("/1.png")))
            return false;
        if (withFiles) {
            for (int i = 2; i <= kShots; ++i)
                env.writeFile(QStringLiteral("shots/%1.png").arg(i), {});
        }
        LibraryStore store(libraryPath(), Library::schema());
        if (!store.open())
            return false;
        if (!test::storeShots(store.database(), kShots, shotsFolder()))
            return false;
        QSqlQuery q(store.database());
        q.prepare(QStringLiteral(R"(UPDATE "Screenshot" SET "capsuleID" = ?, "groupName" = 'g')"));
        q.addBindValue(uuidString(kFrom));
        return q.exec();
    }

    // Where the program runs: a runtime dir of its own, and a grace long
    // enough that its own way out is checked, not the watchdog's bound,
    // which a sanitizer build on a loaded machine can overrun. (Any analytics
    // flush at quit then waits its longest, 2 s.)
    static QProcessEnvironment programEnvironment(const QTemporaryDir &runtime)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("60000"));
        return environment;
    }

    // Analytics on, sent to `silent`, a host that never answers: the quit's
    // flush then waits its longest.
    static QProcessEnvironment withSilentAnalytics(test::LoopbackPeer &silent, const QTemporaryDir &runtime)
    {
        PreferencesService::shared().setAnalyticsOptedIn(true);
        silent.answerUnscripted(test::LoopbackPeer::Unscripted::silent);
        QProcessEnvironment environment = programEnvironment(runtime);
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_ANALYTICS_HOST"), silent.baseUrl().toString());
        return environment;
    }

    // Starts the program with the crash handler in place, sends SIGTERM once
    // its log shows `moment`, and checks that it then ended by itself:
    // status 0, no sanitizer finding, no crash report. Its log is in `log`.
    void quitAt(const QByteArray &moment, QProcessEnvironment environment, const QStringList &arguments, QByteArray &log)
    {
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kProgramSwitch)} + arguments);
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT((log += program.readAllStandardError()).contains(moment) || program.state() != QProcess::Running,
                                  log.constData(), kLaunchTimeoutMs);
        QCOMPARE(program.state(), QProcess::Running);
        // The "no crash report" below means something only with the handler in place.
        QVERIFY2(log.contains("crash handler installed"), log.constData());
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(kLaunchTimeoutMs));
        log += program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, log.constData());
        QVERIFY2(!log.contains("Sanitizer") && !log.contains("runtime error"), log.constData());
        QVERIFY(QDir(env.dataDir() + QStringLiteral("/brisolt/crash-reports")).entryList({QStringLiteral("crash-*")}).isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHasCompletedOnboarding(true);
        prefs.setCapsules({capsule(kFrom, QStringLiteral("Receipts")), capsule(kTo, QStringLiteral("Travel"))});
    }

    void quitAfterTheFirstChunk_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("chunk");
        QTest::newRow("reset") << QStringLiteral("reset") << QByteArray("chunk written kind=remove");
        QTest::newRow("capsule delete") << QStringLiteral("capsule-delete") << QByteArray("chunk written kind=update");
        QTest::newRow("bulk move") << QStringLiteral("bulk-move") << QByteArray("chunk written kind=update");
    }

    void quitAfterTheFirstChunk()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, chunk);
        QVERIFY(makeLibrary(true));
        PreferencesService::shared().setWatchedFolder(QUrl());

        QTemporaryDir runtime;
        QProcessEnvironment environment = programEnvironment(runtime);
        // Each chunk is held before its commit far longer than a quit takes.
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_CHUNK_PAUSE_MS"), QStringLiteral("20000"));
        QByteArray log;
        quitAt(chunk, environment, {action}, log);
        if (QTest::currentTestFailed())
            return;

        // The chunk under way at the signal is whole, and nothing after it.
        const Rows rows = rowsOf(libraryPath());
        QCOMPARE(rows.integrity, QStringLiteral("ok"));
        QCOMPARE(rows.torn, 0);
        if (action == QLatin1String("reset")) {
            QCOMPARE(rows.shots, kShots - ModelContext::keyChunk);
            QCOMPARE(rows.from, kShots - ModelContext::keyChunk);
        } else {
            QCOMPARE(rows.shots, kShots);
            QCOMPARE(rows.from, kShots - ModelContext::keyChunk);
            QCOMPARE(action == QLatin1String("bulk-move") ? rows.moved : rows.unfiled, ModelContext::keyChunk);
        }
    }

    // The user's last edit is saved before analytics sends what it has
    // queued to a host that never answers, and the program still ends by
    // itself.
    void quitWithAnAnalyticsHostThatNeverAnswers()
    {
        QVERIFY(makeLibrary(true));
        PreferencesService::shared().setWatchedFolder(QUrl());
        test::LoopbackPeer silent;
        QTemporaryDir runtime;
        QProcessEnvironment environment = withSilentAnalytics(silent, runtime);
        QVERIFY(silent.isListening());
        QByteArray log;
        quitAt("edited", environment, {QStringLiteral("edit")}, log);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!silent.requests.isEmpty()); // the queued start event was on its way
        const qsizetype saved = log.indexOf("saved at quit");
        const qsizetype flushed = log.indexOf("analytics flush at quit within_ms=");
        QVERIFY2(saved >= 0 && flushed > saved, log.constData());

        LibraryStore store(libraryPath(), Library::schema());
        QVERIFY(store.open());
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral(R"(SELECT count(*) FROM "Screenshot" WHERE "manualTags" = '["kept"]')")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // A quit while the launch tidy removes the rows of missing files, a
    // batch at a time on the GUI thread, and analytics then waits on a host
    // that never answers: the tidy writes nothing once the library is
    // saved at quit, and the program ends by itself.
    void quitDuringTheLaunchTidy()
    {
        QVERIFY(makeLibrary(false));
        PreferencesService::shared().setWatchedFolder(QUrl::fromLocalFile(shotsFolder()));
        test::LoopbackPeer silent;
        QTemporaryDir runtime;
        QProcessEnvironment environment = withSilentAnalytics(silent, runtime);
        QVERIFY(silent.isListening());
        // Batches a second apart: the quit comes between two of them, and a
        // tidy left to go on would save the next one during the flush.
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_UPKEEP_PAUSE_MS"), QStringLiteral("1000"));
        const QByteArray batch("prune batch saved");
        QByteArray log;
        quitAt(batch, environment, {}, log);
        if (QTest::currentTestFailed())
            return;

        const qsizetype flushed = log.indexOf("analytics flush at quit within_ms=2000");
        QVERIFY2(flushed >= 0, log.constData());
        const qsizetype before = log.left(flushed).count(batch);
        // The quit came while the tidy went on, and it saved nothing after.
        QVERIFY2(before < 4, log.constData());
        QVERIFY2(!log.mid(flushed).contains(batch), log.constData());
        QTRY_VERIFY(!silent.requests.isEmpty()); // the flush had something to wait for

        const Rows rows = rowsOf(libraryPath());
        QCOMPARE(rows.integrity, QStringLiteral("ok"));
        constexpr int kBatch = 100; // the prune's rows a batch
        QCOMPARE(rows.shots, kShots - kBatch * int(before));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kProgramSwitch) == 0)
        return runProgram(argc, argv);
    QApplication app(argc, argv);
    TestQuitDuringWrites test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitDuringWrites.moc"
