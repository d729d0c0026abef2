/*
 * Tests of the capture pipeline's four jobs: taking image files in as stored rows, filing shots
 * into folders, capsules or the inbox, deleting rows and then their files, and the upkeep passes
 * (prune, backfill, turning sizes upright). Each test builds a StoreFixture, which gives a store
 * context, a scratch folder and a recording reporter, and puts a CapturePipeline on that context.
 * It then acts and checks four things: stored rows, the held Screenshot objects, reporter events
 * and crash reports, and lines captured by RecordingLogSink. Write failures come from failWrites,
 * failWritesOnDisk or SQL triggers put into the store's database. The coroutine methods are driven
 * to completion with QCoro::waitFor before anything is checked.
 */
#include "capture/CapturePipeline.h"
#include "capture/RecentImages.h"

#include "PipelineFixture.h"

#include "ImageFixtures.h"
#include "RecordingLogSink.h"
#include "platform/Uuid.h"
#include <QSignalSpy>
#include <QSqlQuery>

#include <QLoggingCategory>

using namespace brisolt;
using test::StoreFixture;

namespace {

// Each call makes a new id, so every folder built here is a distinct target; the date is the
// current time.
Folder folderNamed(const QString &name)
{
    return Folder{QUuid::createUuid(), name, Date::now()};
}

// Only id and name are set; the other Capsule fields keep their defaults.
Capsule capsuleNamed(const QString &name)
{
    Capsule c;
    c.id = QUuid::createUuid();
    c.name = name;
    return c;
}

// A failed fetch yields an empty list, so loops over it simply run zero times instead of failing.
QList<Screenshot *> allShots(ModelContext &context)
{
    return context.fetch<Screenshot>().value_or(QList<Screenshot *>());
}

} // namespace

class TestPipelineFiling : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test slot, once per data row too, so each test starts with the private
    // debug category enabled.
    void init()
    {
        // Names show in the log lines checked below.
        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true"));
    }

    // ingest

    void ingestStoresOneRowPerFile()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        test::RecordingLogSink log;
        const QUrl url = f.writePng("Screenshot 1.png", 120, 80);
        // Taken before the ingest, as the lower bound for the capture time checked below.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();

        pipeline.ingest(url);
        // The second ingest of a known URL adds nothing: one row, one log line and one
        // shot.ingested event are expected.
        pipeline.ingest(url);

        QCOMPARE(f.storedRows(), 1);
        Screenshot *shot = pipeline.mostRecentShot(url);
        QVERIFY(shot);
        QCOMPARE(shot->fileURL(), url);
        QCOMPARE(shot->pixelWidth(), std::optional<qint64>(120));
        QCOMPARE(shot->pixelHeight(), std::optional<qint64>(80));
        // The millisecond of slack lets a capture time stored a tick below the bound still pass.
        QVERIFY(shot->capturedAt().msSince1970() >= before - 1);
        // A fresh ingest is unfiled: no capsule, no folder and no routing target.
        QVERIFY(!shot->capsuleID() && !shot->folderID() && !shot->routingTargetCapsuleID());
        QCOMPARE(log.messages("pipeline"), QStringList{"ingested shot=" + uuidString(shot->id()) + " name=Screenshot 1.png"});
        QCOMPARE(f.reporter.eventNames(), QStringList{"shot.ingested"});
        // isKnown and mostRecentShot answer only for URLs that were taken in; another file in the
        // same folder is unknown.
        QVERIFY(pipeline.isKnown(url));
        QVERIFY(!pipeline.isKnown(f.file("other.png")));
        QVERIFY(!pipeline.mostRecentShot(f.file("other.png")));
    }

    // The size stored is the size as seen: a picture its orientation turns a
    // quarter (a camera's EXIF, a TIFF's tag) is wider than it is stored.
    void ingestStoresTheSizeAsSeen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("jpeg") << QStringLiteral("turned.jpg");
        QTest::newRow("tiff") << QStringLiteral("turned.tiff");
    }
    // The stored picture is 40 wide and 90 tall; both files mark a quarter turn, so the expected
    // row has width 90 and height 40, the swapped pair.
    void ingestStoresTheSizeAsSeen()
    {
        QFETCH(QString, name);
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        QImage stored(40, 90, QImage::Format_RGB32);
        stored.fill(Qt::darkCyan);
        const QUrl url = f.file(name);
        if (name.endsWith(u".jpg")) {
            f.writeFile(name, test::jpegWithOrientation(stored, 6)); // turned right
        } else {
            QImageWriter writer(url.toLocalFile(), "tiff");
            // TIFF carries the turn in its orientation tag, written here through the writer's
            // transformation instead of by hand.
            writer.setTransformation(QImageIOHandler::TransformationRotate270);
            QVERIFY2(writer.write(stored), qPrintable(writer.errorString()));
        }

        pipeline.ingest(url);

        Screenshot *shot = pipeline.mostRecentShot(url);
        QVERIFY(shot);
        QCOMPARE(shot->pixelWidth(), std::optional<qint64>(90));
        QCOMPARE(shot->pixelHeight(), std::optional<qint64>(40));
    }

    // A file whose bytes are not an image is still stored as a row, only with both sizes empty,
    // and it counts as ingested.
    void unreadableImageIsStoredWithoutSize()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        const QUrl url = f.writeFile("notes.png", "just text, not an image");

        pipeline.ingest(url);

        Screenshot *shot = pipeline.mostRecentShot(url);
        QVERIFY(shot);
        QVERIFY(!shot->pixelWidth() && !shot->pixelHeight());
        QCOMPARE(f.reporter.eventNames(), QStringList{"shot.ingested"});
    }

    void failedIngestSaveLeavesNoRow()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        test::RecordingLogSink log;
        const QUrl url = f.writePng("a.png");
        // Every INSERT fails from here on, so the single ingest below cannot save.
        f.failWrites("INSERT");

        pipeline.ingest(url);

        QCOMPARE(f.storedRows(), 0);
        QVERIFY(!pipeline.mostRecentShot(url));
        // No pending changes remain: the failed insert is rolled back out of the context, not left
        // for some later save to write.
        QVERIFY(!f.context().hasChanges());
        QCOMPARE(f.reporter.reports.size(), 1);
        const auto &report = f.reporter.reports.first();
        QCOMPARE(report.tag, CrashReportTag::IngestSaveFailed);
        // The crash report names the shot id that was generated for the row, and the log line
        // below quotes the same id.
        QVERIFY(report.context.shotId.has_value());
        QCOMPARE(f.reporter.eventNames(), QStringList{"error.ingest_failed"});
        QCOMPARE(f.reporter.lastProperties("error.ingest_failed").value("category").toString(), QStringLiteral("swiftdata_save"));
        const QStringList lines = log.messages("pipeline");
        QCOMPARE(lines.size(), 1);
        // The error text after err= varies, so only the start of the line is compared.
        QVERIFY2(lines[0].startsWith("ingest save failed shot=" + uuidString(*report.context.shotId) + " name=a.png err="),
                 qPrintable(lines[0]));

        // The next try, with the store writable again, takes the file in.
        f.allowWrites("INSERT");
        // The failed attempt did not mark the file as known, so ingesting it again stores it.
        pipeline.ingest(url);
        QCOMPARE(f.storedRows(), 1);
    }

    void ingestAllStoresABatchInOneSave()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        const QUrl known = f.writePng("known.png");
        // Stored and saved first, so the batch below meets one file it already holds.
        pipeline.ingest(known);
        Screenshot *knownShot = pipeline.mostRecentShot(known);
        const QUrl a = f.writePng("a.png", 30, 20), b = f.writePng("b.png");
        QSignalSpy saves(&f.context(), &ModelContext::didSave);

        // Four URLs in, four results out, in input order: a, the already known file, b, and a
        // again. Only a and b are new, so rows go from 1 to 3 in a single save, and the duplicate
        // a gets the same object as the first.
        const QList<Screenshot *> shown = pipeline.ingestAll({a, known, b, a});

        QCOMPARE(saves.size(), 1);
        QCOMPARE(f.storedRows(), 3);
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown[0], pipeline.mostRecentShot(a));
        QCOMPARE(shown[1], knownShot);
        QCOMPARE(shown[2], pipeline.mostRecentShot(b));
        QCOMPARE(shown[3], shown[0]);
        QCOMPARE(shown[0]->pixelWidth(), std::optional<qint64>(30));
        // Three shot.ingested events: one for known at its own ingest, plus one each for a and b;
        // the repeated a adds none.
        QCOMPARE(f.reporter.eventNames().count("shot.ingested"), 3);
    }

    void ingestAllWithOneBadRowStoresTheOthers()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        test::RecordingLogSink log;
        const QUrl a = f.writePng("a.png"), bad = f.writePng("bad.png"), b = f.writePng("b.png");
        // The trigger fails only inserts whose fileURL ends in bad.png, so the other two rows are
        // still writable.
        QVERIFY(test::failWrites(f.store.database(), QStringLiteral("INSERT"), QStringLiteral("Screenshot"),
                                 R"(NEW."fileURL" LIKE '%bad.png')"));

        // The log shows the save of all three together failing first; a and b still end up stored,
        // so the good rows get saved apart from the bad one.
        const QList<Screenshot *> shown = pipeline.ingestAll({a, bad, b});

        QCOMPARE(f.storedRows(), 2);
        // The failed file's slot in the result is null, while the others keep their positions.
        QVERIFY(shown[0] && shown[2] && !shown[1]);
        QCOMPARE(shown[0], pipeline.mostRecentShot(a));
        QCOMPARE(shown[2], pipeline.mostRecentShot(b));
        QVERIFY(!f.context().hasChanges());
        // Events follow input order, with the failure in the middle, and exactly one crash report
        // is filed.
        QCOMPARE(f.reporter.eventNames(), (QStringList{"shot.ingested", "error.ingest_failed", "shot.ingested"}));
        QCOMPARE(f.reporter.reports.size(), 1);
        QCOMPARE(f.reporter.reports.first().tag, CrashReportTag::IngestSaveFailed);
        QVERIFY(log.contains("ingest batch save failed count=3"));
    }

    // filing

    void moveToFolderAndInbox()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        const Capsule capsule = capsuleNamed("Work");
        shot->setCapsuleID(capsule.id);
        shot->setGroupName(QStringLiteral("Billing"));
        shot->setItemName(QStringLiteral("Invoices"));
        shot->setOcrText(QStringLiteral("Total due"));
        shot->setAutoTags({"invoice"});
        QVERIFY(f.context().save());
        // Set so that the onboarding event below carries this value as its time since completion.
        f.reporter.msSinceOnboarding = 1234;
        test::RecordingLogSink log;

        const Folder folder = folderNamed("Receipts");
        // Filing into a folder clears the capsule, group and item, but keeps the OCR text and auto
        // tags.
        pipeline.move(shot, folder);
        QCOMPARE(shot->folderID(), std::optional<QUuid>(folder.id));
        QVERIFY(!shot->capsuleID() && !shot->groupName() && !shot->itemName());
        QCOMPARE(shot->ocrText(), QStringLiteral("Total due"));
        QCOMPARE(shot->autoTags(), QStringList{"invoice"});
        QVERIFY(!f.context().hasChanges());
        QCOMPARE(f.reporter.eventNames(), (QStringList{"shot.routed", "onboarding.first_shot_routed"}));
        QJsonObject routed = f.reporter.lastProperties("shot.routed");
        QCOMPARE(routed.value("destination").toString(), QStringLiteral("folder"));
        // The default of true makes this check fail if the key is missing, not only if it is true.
        QCOMPARE(routed.value("is_ai_routing").toBool(true), false);
        QCOMPARE(routed.value("path").toString(), QStringLiteral("hud"));
        QCOMPARE(routed.value("target_id").toString(), uuidString(folder.id));
        QCOMPARE(f.reporter.lastProperties("onboarding.first_shot_routed").value("time_since_completed_ms").toInteger(), 1234);

        // No folder means the inbox: the folder id is cleared and the event carries no target_id.
        pipeline.move(shot, std::nullopt);
        QVERIFY(!shot->folderID());
        routed = f.reporter.lastProperties("shot.routed");
        QCOMPARE(routed.value("destination").toString(), QStringLiteral("inbox"));
        QVERIFY(!routed.contains("target_id"));
        // The first-shot onboarding event is sent once only, on the first routing, not on later
        // moves.
        QCOMPARE(f.reporter.eventNames().count("onboarding.first_shot_routed"), 1);
        QCOMPARE(
            log.messages("pipeline"),
            (QStringList{"moved-to-folder shot=" + uuidString(shot->id()) + " folder=" + uuidString(folder.id) + " folder_name=Receipts",
                         "sent-to-inbox shot=" + uuidString(shot->id())}));
    }

    void failedMoveRollsBackAndSendsNothing()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        Screenshot *shot = f.addShot(f.writePng("a.png"));
        // Every UPDATE fails, so the move cannot save.
        f.failWrites("UPDATE");
        test::RecordingLogSink log;

        pipeline.move(shot, folderNamed("X"));

        // The held object is put back as well, and neither an event nor a pending change remains.
        QVERIFY(!shot->folderID());
        QVERIFY(!f.context().hasChanges());
        QVERIFY(f.reporter.events.isEmpty());
        QVERIFY(log.contains("folder move save failed shot=" + uuidString(shot->id()) + " err="));
    }

    void bulkMoves()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        Screenshot *a = f.addShot(f.writePng("a.png"));
        Screenshot *b = f.addShot(f.writePng("b.png"));
        b->setGroupName(QStringLiteral("G"));
        b->setItemName(QStringLiteral("I"));
        const QUuid bFolder = QUuid::createUuid();
        b->setFolderID(bFolder);
        QVERIFY(f.context().save());
        test::RecordingLogSink log;

        const QList<qint64> keys{a->persistentId(), b->persistentId()};
        QSignalSpy saves(&f.context(), &ModelContext::didSave);

        // Empty key lists do nothing at all: not even a log line is written.
        QCoro::waitFor(pipeline.bulkMove(QList<qint64>{}, std::optional<Folder>{}));
        QCoro::waitFor(pipeline.bulkMove(QList<qint64>{}, std::optional<Capsule>{}));
        QVERIFY(log.entries().isEmpty());

        // Rows the context holds follow what was written; one notice by key tells the rest.
        const Capsule capsule = capsuleNamed("Design");
        // Moving into a capsule clears folder, group and item on every moved row, including the
        // held objects.
        QCoro::waitFor(pipeline.bulkMove(keys, std::optional<Capsule>(capsule)));
        for (Screenshot *s : {a, b}) {
            QCOMPARE(s->capsuleID(), std::optional<QUuid>(capsule.id));
            QVERIFY(!s->folderID() && !s->groupName() && !s->itemName());
        }
        QCOMPARE(saves.size(), 1);
        // The one save announces the moved rows by key instead of row by row.
        const auto keyed = saves.first().first().value<ModelContext::Changes>().keyed;
        QCOMPARE(keyed.updated, keys);
        // Where the rows stood, by place, for the counts to follow.
        QCOMPARE(keyed.tally.size(), 2);
        const auto inGroup = std::find_if(keyed.tally.cbegin(), keyed.tally.cend(), [](const auto &t) {
            return t.first.value(Screenshot::GroupNameField).toString() == QStringLiteral("G");
        });
        QVERIFY(inGroup != keyed.tally.cend());
        QCOMPARE(inGroup->second, 1);
        QCOMPARE(inGroup->first.value(Screenshot::FolderIDField).toUuid(), bFolder);
        QCOMPARE(inGroup->first.value(Screenshot::ItemNameField).toString(), QStringLiteral("I"));
        QCOMPARE(f.storedRows(), 2);
        // An empty Folder sends both rows to the inbox, which also clears the capsule they were
        // just given.
        QCoro::waitFor(pipeline.bulkMove(keys, std::optional<Folder>{}));
        for (Screenshot *s : {a, b})
            QVERIFY(!s->capsuleID() && !s->folderID());
        QVERIFY(!f.context().hasChanges());
        // As stored, not only as held.
        LibraryStore again(f.store.filePath(), Library::schema());
        QVERIFY(again.open());
        QCOMPARE(again.mainContext().fetchCount<Screenshot>(FetchDescriptor(Field(QStringLiteral("capsuleID")).isNull()
                                                                            && Field(QStringLiteral("folderID")).isNull()
                                                                            && Field(QStringLiteral("groupName")).isNull())),
                 std::optional<int>(2));

        // A failed write changes nothing and says so.
        f.failWritesOnDisk("UPDATE");
        QCoro::waitFor(pipeline.bulkMove(keys, std::optional<Capsule>(capsule)));
        QVERIFY(!a->capsuleID());
        QVERIFY(log.contains("bulk capsule move save failed count=2 err="));
        f.allowWritesOnDisk("UPDATE");
        // Both successful bulk moves log one summary line each, with their counts; the failed
        // move's line is checked apart.
        QCOMPARE(log.messages("pipeline").mid(0, 2),
                 (QStringList{"bulk moved-to-capsule count=2 capsule=" + uuidString(capsule.id) + " capsule_name=Design",
                              "bulk moved-to-folder count=2 folder=inbox folder_name=Needs Screening"}));
        // Bulk moves send no analytics events, whether they succeed or fail.
        QVERIFY(f.reporter.events.isEmpty());
    }

    // deletion

    void deleteRemovesRowThenFile_data()
    {
        // One row per case: an inbox shot, a shot filed into a folder, and a shot whose file was
        // removed beforehand.
        QTest::addColumn<bool>("filed");
        QTest::addColumn<bool>("fileAlreadyGone");
        QTest::newRow("inbox") << false << false;
        QTest::newRow("filed") << true << false;
        QTest::newRow("file already gone") << false << true;
    }

    void deleteRemovesRowThenFile()
    {
        QFETCH(bool, filed);
        QFETCH(bool, fileAlreadyGone);
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        const QUrl url = f.writePng("a.png");
        Screenshot *shot = f.addShot(url);
        if (filed) {
            shot->setFolderID(QUuid::createUuid());
            QVERIFY(f.context().save());
        }
        // The file is removed before the delete, to check that a missing file does not stop its
        // row from going.
        if (fileAlreadyGone)
            QVERIFY(QFile::remove(url.toLocalFile()));

        // Precondition: the shot's text is in the search index, so its removal below can be seen.
        QCOMPARE(f.storedRows(QStringLiteral("ScreenshotSearch")), 1);
        pipeline.remove(shot);

        QCOMPARE(f.storedRows(), 0);
        QVERIFY(!QFileInfo::exists(url.toLocalFile()));
        // The file goes only after its row; when the file was already gone, the delete still
        // succeeds with this event.
        QCOMPARE(f.reporter.eventNames(), QStringList{"shot.deleted"});
        // Its searched text leaves the library's file too, without waiting for the next launch.
        QTRY_COMPARE(f.storedRows(QStringLiteral("ScreenshotSearch")), 0);
        // Both tables are polled because their clean-up finishes after remove returns.
        QTRY_COMPARE(f.storedRows(QStringLiteral("ScreenshotSearchGone")), 0);
        const QJsonObject props = f.reporter.lastProperties("shot.deleted");
        QCOMPARE(props.value("path").toString(), QStringLiteral("library"));
        // was_routed is true only for the row that had a folder set.
        QCOMPARE(props.value("was_routed").toBool(), filed);
    }

    void failedDeleteKeepsRowAndFile()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        const QUrl url = f.writePng("a.png");
        Screenshot *shot = f.addShot(url);
        // Every DELETE fails, so the row cannot be removed.
        f.failWrites("DELETE");

        pipeline.remove(shot);

        QCOMPARE(f.storedRows(), 1);
        QVERIFY(!shot->isDeleted());
        QCOMPARE(pipeline.mostRecentShot(url), shot);
        // The row delete failed, so the file is kept and no event is sent: a file is never removed
        // for a row that stays.
        QVERIFY(QFileInfo::exists(url.toLocalFile()));
        QVERIFY(f.reporter.events.isEmpty());
    }

    void deleteNeverRemovesAFolder()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        // The stored path has become a folder with something in it.
        QVERIFY(QDir(f.folder).mkpath("odd.png"));
        f.writeFile("odd.png/keep.txt", "keep");
        Screenshot *shot = f.addShot(f.file("odd.png"));

        pipeline.remove(shot);

        QCOMPARE(f.storedRows(), 0);
        // The row goes, but the directory at its path and its content stay.
        QVERIFY(QFileInfo::exists(f.folder + "/odd.png/keep.txt"));
    }

    void bulkDelete()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        QList<Screenshot *> shots;
        QList<QUrl> files;
        for (const char *name : {"a.png", "b.png", "c.png"}) {
            files << f.writePng(name);
            shots << f.addShot(files.last());
        }
        test::RecordingLogSink log;

        QList<qint64> keys;
        for (Screenshot *s : shots)
            keys << s->persistentId();
        // An empty key list does nothing and writes no log line.
        QCoro::waitFor(pipeline.bulkDelete({}));
        QVERIFY(log.entries().isEmpty());

        f.failWritesOnDisk("DELETE");
        // With the file refusing deletes, all three rows, held objects and files stay as they
        // were.
        QCoro::waitFor(pipeline.bulkDelete(keys));
        QCOMPARE(f.storedRows(), 3);
        for (Screenshot *s : shots)
            QVERIFY(!s->isDeleted());
        for (const QUrl &u : files)
            QVERIFY(QFileInfo::exists(u.toLocalFile()));
        QVERIFY(log.contains("bulk delete save failed count=3 err="));

        f.allowWritesOnDisk("DELETE");
        QVERIFY(QFile::remove(files[1].toLocalFile())); // one already gone does not stop the others
        // Second try with writes allowed: three rows and the two remaining files go, and the log
        // still counts three.
        QCoro::waitFor(pipeline.bulkDelete(keys));
        QCOMPARE(f.storedRows(), 0);
        for (Screenshot *s : shots)
            QVERIFY(s->isDeleted());
        for (const QUrl &u : files)
            QVERIFY(!QFileInfo::exists(u.toLocalFile()));
        QVERIFY(log.contains("bulk deleted count=3"));
        // Bulk deletes, whether failed or done, send no reporter events.
        QVERIFY(f.reporter.events.isEmpty());
    }

    // A delete cut short part-way through (here at the second chunk: its
    // rows cannot be written gone, or they can but the commit fails, as when
    // the program is killed right then) must leave no file whose row is gone:
    // the next start would take such a file in again as a new screenshot.
    void bulkDeleteCutShortLeavesNoFileWithoutItsRow_data()
    {
        // Two ways to fail: the delete statement itself is refused, or it runs and the commit
        // fails afterwards.
        QTest::addColumn<bool>("commitFails");
        QTest::newRow("rows cannot be written gone") << false;
        QTest::newRow("commit fails after the files went") << true;
    }

    void bulkDeleteCutShortLeavesNoFileWithoutItsRow()
    {
        QFETCH(bool, commitFails);
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        const QByteArray png = test::pngBytes(8, 6);
        QList<Screenshot *> shots;
        // Three chunks with N standing for deleteChunk: rows 0 to N-1, rows N to 2N-1, and 50 more
        // rows after that. The failing row, N+50, sits in the middle chunk.
        for (int i = 0; i < 2 * CapturePipeline::deleteChunk + 50; ++i)
            shots << f.addShot(f.writeFile(QStringLiteral("shot %1.png").arg(i), png));
        const int failing = CapturePipeline::deleteChunk + 50; // in the second chunk
        QSqlQuery q(f.store.database());
        // Looks up the stored key of the failing row by its encoded URL, so the trigger fires on
        // that row and no other.
        q.prepare(QStringLiteral(R"(SELECT pk FROM "Screenshot" WHERE "fileURL" = ?)"));
        q.addBindValue(QString::fromUtf8(shots[failing]->fileURL().toEncoded()));
        QVERIFY(q.exec() && q.next());
        const qint64 key = q.value(0).toLongLong();
        q.finish();
        // In the file, so the writer's own connection meets them too.
        if (commitFails) {
            // A constraint that is only checked at the commit, broken by that row's delete.
            QVERIFY(q.exec("CREATE TABLE commitParent(id INTEGER PRIMARY KEY)"));
            // The child row points at a parent that never exists; being deferred, the check passes
            // the DELETE statement and fails only at commit.
            QVERIFY(q.exec("CREATE TABLE commitChild(parent INTEGER REFERENCES commitParent(id) DEFERRABLE INITIALLY DEFERRED)"));
            QVERIFY(q.exec(QStringLiteral(R"(CREATE TRIGGER failCommit AFTER DELETE ON "Screenshot" WHEN old.pk = %1 )"
                                          "BEGIN INSERT INTO commitChild VALUES (1); END")
                               .arg(key)));
        } else {
            // RAISE(ABORT) makes the DELETE of that row fail at once, before the commit.
            QVERIFY(q.exec(QStringLiteral(R"(CREATE TRIGGER failDelete BEFORE DELETE ON "Screenshot" WHEN old.pk = %1 )"
                                          "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
                               .arg(key)));
        }
        test::RecordingLogSink log;
        QList<qint64> keys;
        for (Screenshot *s : shots)
            keys << s->persistentId();

        QCoro::waitFor(pipeline.bulkDelete(keys));

        // With N for deleteChunk, there are 2N+50 rows, so the failure counts N+50: every row not
        // yet deleted, not only the failing chunk. The first chunk's N rows are logged as deleted.
        QVERIFY(log.contains(QStringLiteral("bulk delete save failed count=%1 err=").arg(shots.size() - CapturePipeline::deleteChunk)));
        QVERIFY(log.contains(QStringLiteral("bulk deleted count=%1").arg(CapturePipeline::deleteChunk)));
        // Only the first chunk's rows are gone; the second and third chunks' N+50 rows stay.
        QCOMPARE(f.storedRows(), int(shots.size()) - CapturePipeline::deleteChunk);
        const QStringList left = QDir(f.folder).entryList(QDir::Files);
        QSet<QString> stored;
        for (Screenshot *shot : allShots(f.context()))
            stored.insert(shot->fileURL().fileName());
        // Every file still on disk has a row; rows without a file are allowed, and the prune below
        // clears them.
        for (const QString &name : left)
            QVERIFY2(stored.contains(name), qPrintable(name + " has no row"));
        // The second chunk's files went only where its commit failed; the third's all stay.
        QCOMPARE(left.size(), int(shots.size()) - CapturePipeline::deleteChunk * (commitFails ? 2 : 1));

        // The next start: the prune takes the rows whose file went, and the
        // scan of the folder brings nothing back.
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER IF EXISTS failCommit")));
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER IF EXISTS failDelete")));
        // A new start is replayed: the prune of rows whose files are missing, then a rescan of the
        // folder that ingests each recent image it finds.
        QCoro::waitFor(pipeline.pruneMissingFiles(QUrl::fromLocalFile(f.folder)));
        for (const QUrl &file : recentImages(QUrl::fromLocalFile(f.folder), 500, 3650))
            pipeline.ingest(file);
        // After the replay, rows and files match exactly: nothing deleted came back as a new shot.
        QCOMPARE(f.storedRows(), int(left.size()));
        for (Screenshot *shot : allShots(f.context()))
            QVERIFY(left.contains(shot->fileURL().fileName()));
    }

    // upkeep

    void pruneDeletesRowsOfMissingFiles()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        Screenshot *kept = f.addShot(f.writePng("kept.png"));
        const QUrl goneUrl = f.writePng("gone.png");
        Screenshot *gone = f.addShot(goneUrl);
        // Filing does not protect a row: its capsule and routing target are set, yet it is pruned
        // once its file is gone.
        gone->setCapsuleID(QUuid::createUuid());
        gone->setRoutingTargetCapsuleID(QUuid::createUuid());
        QVERIFY(f.context().save());
        test::RecordingLogSink log;

        QCoro::waitFor(pipeline.pruneMissingFiles(QUrl::fromLocalFile(f.folder)));
        // All categories are compared, so the prune writes only its count line and nothing else.
        QCOMPARE(log.messages(), QStringList{"pruned missing-file rows count=0"}); // every file present: nothing to do
        log.clear();

        QVERIFY(QFile::remove(goneUrl.toLocalFile()));
        QCoro::waitFor(pipeline.pruneMissingFiles(QUrl::fromLocalFile(f.folder)));
        QCOMPARE(f.storedRows(), 1);
        // The held object of the pruned row is marked deleted, while the other one is not.
        QVERIFY(gone->isDeleted() && !kept->isDeleted());
        QCOMPARE(log.messages("pipeline"), QStringList{"pruned missing-file rows count=1"});
    }

    void pruneLeavesAnUnreachableFolderAlone()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        f.addShot(f.writePng("a.png"));
        f.addShot(f.writePng("b.png"));
        // As if its volume were unmounted: the folder is no longer at its path.
        QVERIFY(QDir().rename(f.folder, f.folder + " (away)"));

        QCoro::waitFor(pipeline.pruneMissingFiles(QUrl::fromLocalFile(f.folder)));

        // No row is pruned and nothing is pending, though every stored path is now missing.
        QCOMPARE(f.storedRows(), 2);
        QVERIFY(!f.context().hasChanges());
    }

    void backfillFillsReadableSizesOnly()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        // Text when the row is added, so the row gets no size; a real image replaces it before the
        // backfill runs.
        const QUrl later = f.writeFile("later.png", "not yet an image");
        Screenshot *fixedLater = f.addShot(later);
        Screenshot *broken = f.addShot(f.writeFile("broken.png", "never an image"));
        Screenshot *halfKnown = f.addShot(f.writePng("half.png", 10, 10));
        halfKnown->setPixelWidth(7);
        Screenshot *missing = f.addShot(f.file("missing.png"));
        QVERIFY(f.context().save());
        test::RecordingLogSink log;

        // Now a readable 30 by 20 image, which the backfill is expected to pick up.
        f.writePng("later.png", 30, 20);
        QCoro::waitFor(pipeline.backfillDimensions());

        QCOMPARE(fixedLater->pixelWidth(), std::optional<qint64>(30));
        QCOMPARE(fixedLater->pixelHeight(), std::optional<qint64>(20));
        QVERIFY(!broken->pixelWidth() && !broken->pixelHeight());
        QCOMPARE(halfKnown->pixelWidth(), std::optional<qint64>(7));
        // A row that already has a width keeps it and gets no height, though its file reads as 10
        // by 10.
        QVERIFY(!halfKnown->pixelHeight());
        QVERIFY(!missing->pixelWidth());
        QVERIFY(!f.context().hasChanges());
        // Only later.png is filled; the unreadable, half-known and missing rows do not count.
        QCOMPARE(log.messages("pipeline"), QStringList{"backfilled dimensions count=1"});
    }

    // Earlier versions stored such a picture's size unturned. The library
    // names the rows stored before its pass (and how far a killed run had
    // got): those whose file turns them take their size turned, once; every
    // other is left alone, and so is every row once the pass is done.
    void sizesStoredUnturnedAreTurnedOnce()
    {
        StoreFixture f;
        CapturePipeline pipeline(f.context(), f.reporter);
        QImage stored(40, 90, QImage::Format_RGB32);
        stored.fill(Qt::darkCyan);
        const auto unturned = [&](const char *name, const QByteArray &file) {
            Screenshot *shot = f.addShot(f.writeFile(QString::fromLatin1(name), file));
            shot->setPixelWidth(40);
            shot->setPixelHeight(90);
            return shot;
        };
        // Orientation 8 marks a quarter turn and orientation 1 marks none; the PNG has no
        // orientation at all.
        const QByteArray turning = test::jpegWithOrientation(stored, 8);
        Screenshot *lookedAt = unturned("looked.jpg", turning);
        Screenshot *turned = unturned("turned.jpg", turning);
        Screenshot *upright = unturned("upright.jpg", test::jpegWithOrientation(stored, 1));
        Screenshot *png = unturned("tall.png", test::pngBytes(40, 90));
        Screenshot *later = unturned("later.jpg", turning);
        QVERIFY(f.context().save());
        QSqlQuery pass(f.store.database());
        // The upkeep row names this pass, with doneThrough at looked.jpg's key and lastKey at
        // tall.png's. The test expects only turned.jpg, between the two, to turn; looked.jpg
        // before it and later.jpg after it are left alone.
        QVERIFY(pass.exec(QStringLiteral(R"(INSERT INTO "LibraryUpkeep" ("pass", "doneThrough", "lastKey") VALUES ('turnSizesUpright',
            (SELECT pk FROM "Screenshot" WHERE "fileURL" LIKE '%/looked.jpg'), (SELECT pk FROM "Screenshot" WHERE "fileURL" LIKE '%/tall.png')))")));
        const QUrl folder = QUrl::fromLocalFile(f.folder);
        test::RecordingLogSink log;

        // The files out of reach, nothing is judged.
        QCoro::waitFor(pipeline.turnSizesUpright(folder, [] { return true; }));
        QCOMPARE(f.storedWhere(QStringLiteral(R"("pixelWidth" = 40)")), 5);
        QCOMPARE(f.storedRows(QStringLiteral("LibraryUpkeep")), 1);

        log.clear();
        QCoro::waitFor(pipeline.turnSizesUpright(folder));
        // Polled because the held object takes the new size after the pass has returned.
        QTRY_COMPARE(turned->pixelWidth(), std::optional<qint64>(90));
        QCOMPARE(turned->pixelHeight(), std::optional<qint64>(40));
        // Upright and PNG rows are in range but their files do not turn; the other two are out of
        // range.
        for (Screenshot *alone : {lookedAt, upright, png, later})
            QCOMPARE(alone->pixelWidth(), std::optional<qint64>(40));
        QVERIFY(!f.context().hasChanges());
        // On disk, exactly one row now has the swapped size 90 by 40.
        QCOMPARE(f.storedWhere(QStringLiteral(R"("pixelWidth" = 90 AND "pixelHeight" = 40)")), 1);
        QCOMPARE(log.messages("pipeline").size(), 2);
        QCOMPARE(log.messages("pipeline").last(), QStringLiteral("turned dimensions upright count=1"));
        // The finished pass deletes its upkeep row, so no later run has anything left to do.
        QCOMPARE(f.storedRows(QStringLiteral("LibraryUpkeep")), 0);

        // Done: a file that would turn its row now is not even looked at.
        f.writeFile(QStringLiteral("upright.jpg"), turning);
        log.clear();
        // No upkeep row remains, so the pass logs nothing and leaves upright.jpg at 40, though its
        // file now turns.
        QCoro::waitFor(pipeline.turnSizesUpright(folder));
        QCOMPARE(upright->pixelWidth(), std::optional<qint64>(40));
        QCOMPARE(log.messages("pipeline"), QStringList());
    }
};

// Runs each private slot as a test, with init before each one, without a GUI application.
QTEST_GUILESS_MAIN(TestPipelineFiling)
#include "tst_PipelineFiling.moc"
