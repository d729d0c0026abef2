#include "analysis/OCRService.h"
#include "analysis/StopCheck.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "platform/HeapRelease.h"
#include "platform/ImageLimits.h"
#include "platform/LibraryStore.h"
#include "platform/Uuid.h"
#include "shell/BrisoltApp.h"

#include "ProgramChild.h"
#include "QuitFixtures.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace brisolt;

namespace {

constexpr int kLaunchTimeoutMs = 120000;
// Given to the program started as a child: hold the ink of the first strip.
constexpr char kHoldInk[] = "--hold-ink";
constexpr char kInkHeld[] = "ink held at a row";
// Said by the child as a trim of the heap begins once the program's end has.
constexpr char kTrimAtQuit[] = "heap trim begun at quit";
const QUuid kCapsule = QUuid::fromString(QStringLiteral("{6A1B2C3D-0000-4000-8000-00000000000C}"));
const QUuid kShot = QUuid::fromString(QStringLiteral("{6A1B2C3D-0000-4000-8000-0000000000AA}"));

} // namespace

// A quit while a tall page is being read: the recognition is cancelled after
// the line under way, or the row of the strip's ink, instead of read to its
// end, and the program ends by itself with status 0, no sanitizer finding and
// no crash, its route left to the next launch to resume.
class TestQuitDuringRecognition : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    QString shotsFolder() const { return env.path(QStringLiteral("shots")); }

    // One shot whose route to a capsule was under way when the program last
    // ended: the launch resumes it, reading its text first.
    bool makeLibrary()
    {
        env.makeDir(QStringLiteral("shots"));
        if (!test::densePage().save(shotsFolder() + QStringLiteral("/page.png")))
            return false;
        LibraryStore store(LibraryStore::standardPath(), Library::schema());
        if (!store.open())
            return false;
        QSqlQuery q(store.database());
        q.prepare(QStringLiteral(R"(INSERT INTO "Screenshot" (pk, "id", "fileURL", "capturedAt", "intentRaw", "pixelWidth", "pixelHeight",
                "routingTargetCapsuleID", "routingAttempts") VALUES (1, ?, ?, 1, 'keep', 1920, 8000, ?, 0))"));
        q.addBindValue(uuidString(kShot));
        q.addBindValue(QUrl::fromLocalFile(shotsFolder() + QStringLiteral("/page.png")).toString());
        q.addBindValue(uuidString(kCapsule));
        return q.exec() && q.exec(QStringLiteral(R"(INSERT INTO "ScreenshotContent" (pk, "ocrText", "aiDescription", "embeddingData")
                VALUES (1, '', '', X''))"));
    }

private Q_SLOTS:
    // Each quit below leaves the route to the next launch, which resumes it.
    void initTestCase()
    {
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHasCompletedOnboarding(true);
        Capsule capsule;
        capsule.id = kCapsule;
        capsule.name = QStringLiteral("Articles");
        prefs.setCapsules({capsule});
        QVERIFY(makeLibrary());
    }

    // Quit as the first strip is read, or held in the middle of a strip's
    // ink, a step of the reading the engine does not run: in the child the
    // ink is held at a row until the program's end has begun, and would then
    // go on for good, as a step that does not look for the cancel would.
    void quitCancelsTheRecognitionUnderWay_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QByteArray>("underWay");
        QTest::newRow("as a strip begins") << QString() << QByteArray("reading strip");
        QTest::newRow("in a strip's ink") << QString::fromLatin1(kHoldInk) << QByteArray(kInkHeld);
    }
    void quitCancelsTheRecognitionUnderWay()
    {
        QFETCH(QString, held);
        QFETCH(QByteArray, underWay);
        const QString reports = env.dataDir() + QStringLiteral("/brisolt/crash-reports");

        test::ProgramChild program(held.isEmpty() ? QStringList() : QStringList{held},
                                   {{QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1")},
                                    {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("org.brisolt.Brisolt.ocr.debug=true")}});
        QVERIFY2(program.says(underWay, kLaunchTimeoutMs), program.log().constData());
        // The "no crash report" below means something only with the handler in place.
        QVERIFY2(program.log().contains("crash handler installed"), program.log().constData());
        QVERIFY2(program.endsCleanlyOnSigterm(), program.log().constData());
        const QByteArray &log = program.log();
        QVERIFY(QDir(reports).entryList({QStringLiteral("crash-*")}).isEmpty());
        // Stopped where it was, not read to the end of the page nor to its limit.
        QVERIFY2(log.contains("cancelled at quit name=<private>"), log.constData());
        QVERIFY2(!log.contains("done name=") && !log.contains("TIMEOUT"), log.constData());
        // The strips left their reading at the quit without a trim of the
        // heap, which the threads leaving and the end itself would wait for.
        QVERIFY2(!log.contains(kTrimAtQuit), log.constData());

        // Nothing of the cancelled reading was filed: the route is still there to resume.
        LibraryStore store(LibraryStore::standardPath(), Library::schema());
        QVERIFY(store.open());
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral(R"(SELECT s."routingTargetCapsuleID", s."capsuleID", c."ocrText" FROM "Screenshot" s
                JOIN "ScreenshotContent" c ON c.pk = s.pk)")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), uuidString(kCapsule));
        QVERIFY(q.value(1).isNull());
        QCOMPARE(q.value(2).toString(), QString());
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        QCOMPARE(QDir(shotsFolder()).entryList(QDir::Files), QStringList{QStringLiteral("page.png")});
    }

    // Each thread reading for a run cancelled at quit lets its engine go as
    // it leaves its task, beside the others, while the windows go: joining
    // the pool at the very end would destroy them one thread after another.
    // Last: the recognition runs of this process stay stopped.
    void quitLetsEachEngineGoWithItsTask()
    {
        const QString page = env.path(QStringLiteral("engines.png"));
        QVERIFY(test::densePage().save(page));
        QThreadPool pool;
        pool.setMaxThreadCount(3);
        // Every thread is held as its first strip begins, its engine loaded.
        std::atomic<int> begun = 0;
        std::mutex held;
        std::condition_variable letGo;
        bool stopped = false;
        const OCRService ocr(std::chrono::minutes(10), &pool, [&](const OCRService::StripStart &) {
            ++begun;
            std::unique_lock lock(held);
            letGo.wait_for(lock, std::chrono::minutes(5), [&] { return stopped; });
        });
        [[maybe_unused]] const QFuture<OCRService::Reading> reading = ocr.readFuture(page);
        QTRY_VERIFY_WITH_TIMEOUT(begun > 0, kLaunchTimeoutMs);
        QVERIFY(OCRService::enginesHeld() > 0);
        OCRService::stopAll();
        {
            std::lock_guard lock(held);
            stopped = true;
        }
        letGo.notify_all();
        QTRY_COMPARE_WITH_TIMEOUT(OCRService::threadsAtWork(), 0, kLaunchTimeoutMs);
        QCOMPARE(OCRService::enginesHeld(), 0);
        pool.waitForDone();
    }
};

// In the child: each row of a strip's ink that goes on is held here until the
// program's end has begun (the first says so), and from then on for good.
void holdTheInk()
{
    StopCheck::setWatch([] {
        QDeadlineTimer bound(std::chrono::minutes(5));
        if (ImageLimits::stopping()) {
            while (!bound.hasExpired())
                QThread::msleep(100);
            return;
        }
        static std::atomic<bool> said = false;
        if (!said.exchange(true))
            std::fprintf(stderr, "%s\n", kInkHeld);
        while (!ImageLimits::stopping() && !bound.hasExpired())
            QThread::msleep(5);
    });
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], test::ProgramChild::programSwitch) == 0) {
        if (argc > 2 && qstrcmp(argv[2], kHoldInk) == 0)
            holdTheInk();
        setHeapReleaseWatch([] {
            if (ImageLimits::stopping())
                std::fprintf(stderr, "%s\n", kTrimAtQuit);
        });
        return BrisoltApp::run(1, argv);
    }
    QApplication app(argc, argv);
    TestQuitDuringRecognition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitDuringRecognition.moc"
