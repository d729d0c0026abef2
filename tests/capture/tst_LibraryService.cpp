#include "capture/LibraryService.h"

#include "app/PreferencesService.h"
#include "capture/CapturePipeline.h"
#include "capture/FolderWatcher.h"
#include "platform/UserDefaults.h"

#include "PipelineFixture.h"
#include "RecordingLogSink.h"

#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

using namespace brisolt;

namespace {

struct Fixture : test::StoreFixture {
    UserDefaults defaults{env.configDir() + "/brisolt/defaults.json"};
    PreferencesService prefs{defaults, {}};
    test::RecordingCards cards;
    LibraryService service{prefs, cards, reporter};

    int rows() { return context().fetchCount<Screenshot>().value_or(-1); }

    void watch()
    {
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        service.configure(context());
        service.startWatching();
    }
};

// Long enough for the watcher to list, settle and hand on.
constexpr int kTimeoutMs = 4000;

} // namespace

class TestLibraryService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingStartsWithoutFolderOrConfigure()
    {
        Fixture f;
        f.service.startWatching(); // neither
        QVERIFY(!f.service.isWatching() && !f.service.watcher());
        f.prefs.setWatchedFolder(QUrl::fromLocalFile(f.folder));
        f.service.startWatching(); // not configured
        QVERIFY(!f.service.isWatching() && !f.service.watcher());
        f.prefs.setWatchedFolder(QUrl());
        f.service.configure(f.context());
        f.service.startWatching(); // no folder
        QVERIFY(!f.service.isWatching());
    }

    void configureHandsThePipelineOnAndRunsUpkeepInOrder()
    {
        Fixture f;
        f.prefs.setWatchedFolder(QUrl::fromLocalFile(f.folder));
        f.addShot(f.file("gone.png"));
        f.addShot(f.writeFile("later.png", "x"));
        f.writePng("later.png", 8, 6);
        test::RecordingLogSink log;

        f.service.configure(f.context());
        QVERIFY(f.service.pipeline());
        QCOMPARE(f.cards.pipeline, f.service.pipeline());
        QCOMPARE(f.cards.prefs, &f.prefs);
        QTRY_COMPARE(log.messages("pipeline").size(), 2);
        QCOMPARE(log.messages("pipeline"), (QStringList{"pruned missing-file rows count=1", "backfilled dimensions count=1"}));
    }

    void recentFilesQuietlyNewFilesShown()
    {
        Fixture f;
        f.writePng("old 1.png");
        f.writePng("old 2.png");
        f.writeFile(".hidden.png", "x");
        f.watch();
        QVERIFY(f.service.isWatching());
        QTRY_COMPARE(f.rows(), 2);

        // A screenshot written slowly, in parts, while watching.
        const QByteArray png = test::pngBytes(300, 200);
        QFile file(f.folder + "/new.png");
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (qsizetype at = 0; at < png.size(); at += png.size() / 3 + 1) {
            file.write(png.mid(at, png.size() / 3 + 1));
            file.flush();
            QTest::qWait(150);
        }
        file.close();

        QTRY_COMPARE_WITH_TIMEOUT(f.cards.shown.size(), 1, kTimeoutMs);
        Screenshot *shot = f.cards.shown.first();
        QCOMPARE(shot->fileURL(), f.file("new.png"));
        QCOMPARE(shot->pixelWidth(), std::optional<qint64>(300));
        QCOMPARE(shot->pixelHeight(), std::optional<qint64>(200));
        QCOMPARE(f.rows(), 3);
        QTest::qWait(300);
        QCOMPARE(f.cards.shown.size(), 1);
    }

    void burstOfCopiesGivesOneRowEach()
    {
        Fixture f;
        const QUrl source = QUrl::fromLocalFile(f.env.path("source.png"));
        {
            QFile s(source.toLocalFile());
            QVERIFY(s.open(QIODevice::WriteOnly));
            s.write(test::pngBytes(40, 30));
        }
        f.watch();
        test::RecordingLogSink log;
        // Counts the turns of the event loop: a timer due at every turn.
        int turn = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&turn] { ++turn; });
        ticker.start(0);
        QHash<int, int> shownInTurn;
        f.cards.onShow = [&] { ++shownInTurn[turn]; };
        QSignalSpy saves(&f.context(), &ModelContext::didSave);

        const int copies = 2 * LibraryService::intakePerTurn + 3;
        for (int i = 0; i < copies; ++i)
            QVERIFY(QFile::copy(source.toLocalFile(), f.folder + QStringLiteral("/copy %1.png").arg(i)));

        QTRY_COMPARE_WITH_TIMEOUT(f.cards.shown.size(), copies, kTimeoutMs);
        QCOMPARE(f.rows(), copies);
        QCOMPARE(log.count("fired "), 1);
        QCOMPARE(log.count("new file from watcher"), copies);
        QCOMPARE(f.reporter.eventNames().count("shot.ingested"), copies);
        // Handed on at once, but stored a batch per save and per turn: the
        // windows neither stand still while the whole burst is stored nor
        // redraw for every file.
        QVERIFY2(saves.size() <= copies / 2, qPrintable(QStringLiteral("%1 saves").arg(saves.size())));
        for (auto it = shownInTurn.cbegin(); it != shownInTurn.cend(); ++it)
            QVERIFY2(it.value() <= LibraryService::intakePerTurn, qPrintable(QStringLiteral("%1 shown in one turn").arg(it.value())));
        QStringList names;
        for (Screenshot *shot : f.cards.shown)
            names.append(shot->fileURL().fileName());
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), copies);
    }

    void restartingOnTheSameFolderMakesNoSecondRow()
    {
        Fixture f;
        f.writePng("a.png");
        f.watch();
        FolderWatcher *first = f.service.watcher();
        f.service.startWatching();
        QVERIFY(f.service.watcher() && f.service.watcher() != first);
        QTRY_COMPARE(f.rows(), 1);
        QTest::qWait(100);
        QCOMPARE(f.rows(), 1);

        f.service.stopWatching();
        QVERIFY(!f.service.isWatching() && !f.service.watcher());
    }

    // A folder that is away (renamed, its drive not mounted) is said once and
    // not watched; its rows are not pruned. Not a fault to report.
    void missingFolderIsNotWatchedNorPruned()
    {
        Fixture f;
        const QString away = f.env.path("away");
        f.addShot(QUrl::fromLocalFile(away + "/a.png"));
        f.prefs.setWatchedFolder(QUrl::fromLocalFile(away));
        test::RecordingLogSink log;
        f.service.configure(f.context());
        f.service.startWatching();
        f.service.startWatching();
        QTest::qWait(100); // the upkeep's turn
        QVERIFY(!f.service.isWatching() && !f.service.watcher());
        QCOMPARE(log.messages("library"), QStringList{"watched folder missing, nothing is watched path=<private>"});
        QVERIFY(log.contains("prune skipped"));
        QCOMPARE(f.rows(), 1);
        QVERIFY(f.reporter.reports.isEmpty());

        // Back again: watched, and said again should it go once more.
        QDir().mkpath(away);
        f.service.startWatching();
        QVERIFY(f.service.isWatching());
        QVERIFY(QDir(away).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!f.service.isWatching(), kTimeoutMs);
        QVERIFY(!f.service.watcher());
        f.service.startWatching();
        QCOMPARE(log.count("watched folder missing, nothing is watched"), 2);
        QVERIFY(f.reporter.reports.isEmpty());
    }

    void failedIngestIsReportedAndNothingShown()
    {
        Fixture f;
        f.watch();
        f.failWrites("INSERT");
        QTest::qWait(50); // the scan of the empty folder is done
        test::RecordingLogSink log;

        f.writePng("a.png");

        QTRY_VERIFY_WITH_TIMEOUT(f.reporter.eventNames().contains("error.hud_failed_to_show"), kTimeoutMs);
        QCOMPARE(f.reporter.eventNames().join(","), QStringLiteral("error.ingest_failed,error.hud_failed_to_show"));
        QCOMPARE(f.reporter.lastProperties("error.hud_failed_to_show").value("category").toString(), QStringLiteral("shot_lookup_nil"));
        QCOMPARE(f.reporter.reports.size(), 2);
        QCOMPARE(f.reporter.reports[0].tag, CrashReportTag::IngestSaveFailed);
        QCOMPARE(f.reporter.reports[1].tag, CrashReportTag::HUDPresentFailed);
        QVERIFY(log.contains("shot lookup returned nil — HUD not shown"));
        QVERIFY(f.cards.shown.isEmpty());
        QCOMPARE(f.rows(), 0);
    }

    void knownFileReportedAgainIsShownAgain()
    {
        Fixture f;
        f.watch();
        f.writePng("a.png");
        QTRY_COMPARE_WITH_TIMEOUT(f.cards.shown.size(), 1, kTimeoutMs);
        test::RecordingLogSink log;
        QVERIFY(QFile::remove(f.folder + "/a.png"));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("fired total=0 new=0"), kTimeoutMs);
        f.writePng("a.png");
        QTRY_COMPARE_WITH_TIMEOUT(f.cards.shown.size(), 2, kTimeoutMs);
        QCOMPARE(f.cards.shown[0], f.cards.shown[1]);
        QCOMPARE(f.rows(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLibraryService)
#include "tst_LibraryService.moc"
