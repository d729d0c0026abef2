#include "capture/LibraryService.h"

#include "app/PreferencesService.h"
#include "capture/CapturePipeline.h"
#include "capture/FolderWatcher.h"
#include "platform/UserDefaults.h"

#include "DiskFull.h"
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
        // The pruned row's text leaves the search index on the side, whenever its writer gets to it.
        const auto withoutUpkeep = [&log] {
            QStringList order = log.messages("pipeline");
            const qsizetype tidied = order.removeAll(QStringLiteral("search index upkeep count=1"));
            return std::pair{order, tidied};
        };
        QTRY_COMPARE(withoutUpkeep().second, 1);
        QTRY_COMPARE(withoutUpkeep().first.size(), 3);
        QCOMPARE(withoutUpkeep().first,
                 (QStringList{"pruned missing-file rows count=1", "backfilled dimensions count=1", "launch upkeep done"}));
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
        // The card heard of it once it was complete, before it was taken in;
        // of the files found at the start, nothing.
        QCOMPARE(f.cards.expected, QList<QUrl>{f.file("new.png")});
        // A file written next is handed on next; the first is not handed on again.
        f.writePng("after.png");
        QTRY_COMPARE_WITH_TIMEOUT(f.cards.shown.size(), 2, kTimeoutMs);
        QCOMPARE(f.cards.shown.last()->fileURL(), f.file("after.png"));
        QCOMPARE(f.cards.expected, (QList<QUrl>{f.file("new.png"), f.file("after.png")}));
    }

    void burstOfFilesGivesOneRowEach()
    {
        Fixture f;
        // Finished files moved in, as capture tools save: the burst reaches
        // the folder at once however busy the machine is.
        const QString staging = f.env.path("staging");
        QVERIFY(QDir().mkpath(staging));
        const int copies = 2 * LibraryService::intakePerTurn + 3;
        for (int i = 0; i < copies; ++i) {
            QFile s(staging + QStringLiteral("/copy %1.png").arg(i));
            QVERIFY(s.open(QIODevice::WriteOnly));
            s.write(test::pngBytes(40, 30));
        }
        f.watch();
        test::RecordingLogSink log;
        QTRY_VERIFY(log.contains("recent images taken in count=0"));
        // Counts the turns of the event loop: a timer due at every turn.
        int turn = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&turn] { ++turn; });
        ticker.start(0);
        QHash<int, int> shownInTurn;
        f.cards.onShow = [&] { ++shownInTurn[turn]; };
        QSignalSpy saves(&f.context(), &ModelContext::didSave);

        for (int i = 0; i < copies; ++i) {
            const QString name = QStringLiteral("/copy %1.png").arg(i);
            QVERIFY(QFile::rename(staging + name, f.folder + name));
        }

        QTRY_COMPARE_WITH_TIMEOUT(f.cards.shown.size(), copies, kTimeoutMs);
        QCOMPARE(f.rows(), copies);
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
        // Only the first in line is announced to the card, not every file of the burst.
        QVERIFY2(!f.cards.expected.isEmpty() && f.cards.expected.size() < copies / 4,
                 qPrintable(QStringLiteral("%1 announced").arg(f.cards.expected.size())));
    }

    void restartingOnTheSameFolderMakesNoSecondRow()
    {
        Fixture f;
        f.writePng("a.png");
        test::RecordingLogSink log;
        f.watch();
        FolderWatcher *first = f.service.watcher();
        f.service.startWatching();
        QVERIFY(f.service.watcher() && f.service.watcher() != first);
        // Both starts have taken in what the folder held.
        QTRY_COMPARE(log.count("recent images taken in count=1"), 2);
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
        QTRY_VERIFY(log.contains("prune skipped")); // the upkeep's turn
        QVERIFY(!f.service.isWatching() && !f.service.watcher());
        QCOMPARE(log.messages("library"), QStringList{"watched folder missing, nothing is watched path=<private>"});
        QCOMPARE(f.rows(), 1);
        QVERIFY(f.reporter.reports.isEmpty());

        // Back again with its files: watched, and said again should it go once more.
        QDir().mkpath(away);
        QFile back(away + "/a.png");
        QVERIFY(back.open(QIODevice::WriteOnly) && back.write(test::pngBytes(8, 6)) > 0);
        back.close();
        f.service.startWatching();
        QVERIFY(f.service.isWatching());
        QVERIFY(QDir(away).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!f.service.isWatching(), kTimeoutMs);
        QVERIFY(!f.service.watcher());
        QVERIFY(f.service.isWatchedFolderUnavailable());
        f.service.startWatching();
        QCOMPARE(log.count("watched folder missing, nothing is watched"), 2);
        QVERIFY(f.reporter.reports.isEmpty());
    }

    // The folder is at its path, but it is not the one that was watched: the
    // empty mount point of a drive that is not mounted, with perhaps a stray
    // file written there meanwhile on the file system below. Every row stays,
    // nothing there is watched or taken in, and the folder shows as
    // unavailable until its files are back. A drive that only got another
    // device number is the same folder.
    void folderOutOfReachKeepsEveryRow_data()
    {
        QTest::addColumn<quint64>("deviceNow");
        QTest::addColumn<bool>("filesThere");
        QTest::addColumn<QString>("stray");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("shots");
        QTest::newRow("empty mount point") << quint64(7) << false << QString() << false << 2;
        QTest::newRow("other file system") << quint64(9) << false << QStringLiteral("meanwhile.png") << false << 2;
        QTest::newRow("same drive, renumbered") << quint64(9) << true << QString() << true << 2;
        QTest::newRow("renumbered, nothing stored yet") << quint64(9) << false << QString() << true << 0;
    }

    void folderOutOfReachKeepsEveryRow()
    {
        QFETCH(quint64, deviceNow);
        QFETCH(bool, filesThere);
        QFETCH(QString, stray);
        QFETCH(bool, reachable);
        QFETCH(int, shots);
        Fixture f;
        const QUuid capsule = QUuid::createUuid();
        for (const char *name : QList<const char *>{"a.png", "b.png"}.first(shots)) {
            Screenshot *shot = f.addShot(filesThere ? f.writePng(name) : f.file(name));
            shot->setCapsuleID(capsule);
        }
        QVERIFY(f.context().save());
        if (!stray.isEmpty())
            f.writePng(stray);
        f.prefs.setWatchedFolder(QUrl::fromLocalFile(f.folder));
        f.prefs.setWatchedFolderDevice(7); // the drive it was watched on
        quint64 device = deviceNow;
        f.service.setDeviceProbe([&device](const QString &) { return std::optional<quint64>(device); });
        test::RecordingLogSink log;
        QSignalSpy unavailableChanged(&f.service, &LibraryService::watchedFolderUnavailableChanged);

        f.service.configure(f.context());
        f.service.startWatching();

        if (reachable) {
            QVERIFY(f.service.isWatching());
            QVERIFY(!f.service.isWatchedFolderUnavailable());
            QCOMPARE(f.prefs.watchedFolderDevice(), std::optional<quint64>(deviceNow));
            return;
        }
        QTRY_VERIFY(log.contains("prune skipped: watched folder unavailable"));
        QVERIFY(!f.service.isWatching() && !f.service.watcher());
        QVERIFY(f.service.isWatchedFolderUnavailable());
        QCOMPARE(unavailableChanged.size(), 1);
        QCOMPARE(log.count("watched folder unavailable, nothing is watched"), 1);
        QCOMPARE(f.prefs.watchedFolderDevice(), std::optional<quint64>(7));
        QCOMPARE(f.rows(), 2); // and the stray file is not taken in
        QCOMPARE(f.context().fetchCount<Screenshot>(FetchDescriptor(Field(QStringLiteral("capsuleID")) == capsule)), std::optional<int>(2));
        QVERIFY(f.reporter.reports.isEmpty());

        // The drive is mounted again: watched from then on, without a restart.
        device = 7;
        if (!stray.isEmpty())
            QVERIFY(QFile::remove(f.folder + "/" + stray)); // hidden under the mount
        f.writePng("a.png");
        f.writePng("b.png");
        f.service.recheckWatchedFolder();
        QVERIFY(f.service.isWatching());
        QVERIFY(!f.service.isWatchedFolderUnavailable());
        f.writePng("c.png");
        QTRY_COMPARE_WITH_TIMEOUT(f.cards.shown.size(), 1, kTimeoutMs);
        QCOMPARE(f.rows(), 3);
    }

    // The drive goes away under a running watch (or another one is mounted
    // over the folder): the watch ends quietly, the folder shows as
    // unavailable, and it is watched again once the drive is back.
    void driveLeavingEndsTheWatchUntilItIsBack()
    {
        Fixture f;
        f.addShot(f.writePng("a.png"));
        quint64 device = 7;
        f.service.setDeviceProbe([&device](const QString &) { return std::optional<quint64>(device); });
        f.watch();
        QVERIFY(f.service.isWatching());
        QCOMPARE(f.prefs.watchedFolderDevice(), std::optional<quint64>(7));

        QVERIFY(QFile::remove(f.folder + "/a.png"));
        device = 3;
        f.service.recheckWatchedFolder();
        QVERIFY(!f.service.isWatching() && !f.service.watcher());
        QVERIFY(f.service.isWatchedFolderUnavailable());
        f.service.recheckWatchedFolder(); // still away
        QVERIFY(!f.service.isWatching());
        QCOMPARE(f.rows(), 1);

        device = 7;
        f.writePng("a.png");
        f.service.recheckWatchedFolder();
        QVERIFY(f.service.isWatching());
        QVERIFY(!f.service.isWatchedFolderUnavailable());
        QVERIFY(f.reporter.reports.isEmpty());
    }

    void failedIngestIsReportedAndNothingShown()
    {
        Fixture f;
        test::RecordingLogSink log;
        f.watch();
        f.failWrites("INSERT");
        QTRY_VERIFY(log.contains("recent images taken in count=0")); // the scan of the empty folder is done
        log.clear();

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

    // A full disk is the user's to free: the files that arrive meanwhile are
    // not shown and not reported as faults, and they are taken in once when
    // space returns, with no new file needed to notice it.
    void aFullDiskIsRetriedUntilTheMissedFilesAreIn()
    {
        Fixture f;
        f.service.storeFullRetry().setDelays(50, 200);
        QSignalSpy fullChanges(&f.service, &LibraryService::isStoreFullChanged);
        QVERIFY(test::fillDisk(f.store.database()));
        f.watch();
        test::RecordingLogSink log;

        f.writePng("a.png");
        QTRY_VERIFY_WITH_TIMEOUT(f.service.isStoreFull(), kTimeoutMs);
        f.writePng("b.png");
        f.writePng("c.png");
        QTRY_COMPARE_WITH_TIMEOUT(log.count("new file from watcher"), 3, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(log.count("ingest save failed") + log.count("ingest batch save failed") >= 2, kTimeoutMs);
        QCOMPARE(f.rows(), 0);
        QVERIFY(f.cards.shown.isEmpty());
        QVERIFY2(f.reporter.reports.isEmpty(), qPrintable(f.reporter.reports.value(0).text));
        QVERIFY(!f.reporter.eventNames().contains("error.hud_failed_to_show"));
        QVERIFY(f.service.storeFullRetry().isRetryPending());
        QCOMPARE(fullChanges.size(), 1);

        test::freeDisk(f.store.database());
        QTRY_COMPARE_WITH_TIMEOUT(f.rows(), 3, kTimeoutMs);
        QVERIFY(!f.service.isStoreFull());
        QCOMPARE(fullChanges.size(), 2);
        QVERIFY(!f.service.storeFullRetry().isRetryPending());
        QSet<QUrl> files;
        for (Screenshot *shot : f.context().fetch<Screenshot>().value_or(QList<Screenshot *>()))
            files.insert(shot->fileURL());
        QCOMPARE(files, (QSet<QUrl>{f.file("a.png"), f.file("b.png"), f.file("c.png")}));
        // The next file is shown as ever.
        f.writePng("d.png");
        QTRY_VERIFY_WITH_TIMEOUT(!f.cards.shown.isEmpty() && f.cards.shown.last()->fileURL() == f.file("d.png"), kTimeoutMs);
        QCOMPARE(f.rows(), 4);
        QVERIFY(f.reporter.reports.isEmpty());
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
