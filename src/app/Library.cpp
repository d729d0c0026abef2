#include "Library.h"

#include "app/Bucket.h"
#include "app/Log.h"
#include "app/Screenshot.h"
#include "app/UsageLog.h"

#include <QCoreApplication>
#include <utility>

namespace brisolt {

namespace {

// The text search looks in, as SQL over a row (prefix "new." in a trigger):
// recognised text, description, automatic tags and manual tags joined by
// spaces, each tag list joined by spaces. The texts and the tags can come
// from rows of two tables.
QString searchCorpus(const QString &textRow, const QString &tagRow)
{
    const QString tags = QStringLiteral(R"((SELECT coalesce(group_concat(value, ' '), '') FROM json_each(%1"%2")))");
    return QStringLiteral(R"(%1"ocrText" || ' ' || %1"aiDescription" || ' ' || %2 || ' ' || %3)")
        .arg(textRow, tags.arg(tagRow, QStringLiteral("autoTags")), tags.arg(tagRow, QStringLiteral("manualTags")));
}

QString searchCorpus(const QString &row)
{
    return searchCorpus(row, row);
}

// The columns a screenshot keeps in its own table from step 8 on, in order.
const char *const shotColumns = R"(pk, "id", "fileURL", "capturedAt", "intentRaw", "manualTags", "autoTags", "sceneCategories",
    "capsuleID", "folderID", "groupName", "itemName", "purposeID", "referenceGroup", "subcategory", "pixelWidth", "pixelHeight",
    "reviewedAt", "deleteAfter", "routingIdempotencyKey", "routingTargetCapsuleID", "routingAttempts", "bucket", "embedderId",
    "analysisFailure")";

} // namespace

const StoreSchema &Library::schema()
{
    // Steps are append-only: a released step is never edited, a change of the
    // tables is a new step.
    static const StoreSchema s{
        {&Screenshot::entitySchema(), &Bucket::entitySchema(), &UsageLog::entitySchema()},
        {
            // 1: the first tables
            {
                QStringLiteral(R"(CREATE TABLE "Screenshot" (
                    pk INTEGER PRIMARY KEY,
                    "id" TEXT NOT NULL UNIQUE,
                    "fileURL" TEXT NOT NULL,
                    "capturedAt" REAL NOT NULL,
                    "ocrText" TEXT NOT NULL,
                    "aiDescription" TEXT NOT NULL,
                    "embeddingData" BLOB NOT NULL,
                    "intentRaw" TEXT NOT NULL,
                    "manualTags" TEXT NOT NULL DEFAULT '[]',
                    "autoTags" TEXT NOT NULL DEFAULT '[]',
                    "sceneCategories" TEXT NOT NULL DEFAULT '[]',
                    "capsuleID" TEXT,
                    "folderID" TEXT,
                    "groupName" TEXT,
                    "itemName" TEXT,
                    "purposeID" TEXT,
                    "referenceGroup" TEXT,
                    "subcategory" TEXT,
                    "pixelWidth" INTEGER,
                    "pixelHeight" INTEGER,
                    "reviewedAt" REAL,
                    "deleteAfter" REAL,
                    "routingIdempotencyKey" TEXT,
                    "routingTargetCapsuleID" TEXT,
                    "routingAttempts" INTEGER NOT NULL DEFAULT 0,
                    "bucket" INTEGER REFERENCES "Bucket"(pk) ON DELETE SET NULL
                ))"),
                QStringLiteral(R"(CREATE TABLE "Bucket" (
                    pk INTEGER PRIMARY KEY,
                    "id" TEXT NOT NULL UNIQUE,
                    "name" TEXT NOT NULL,
                    "colorHex" TEXT,
                    "createdAt" REAL NOT NULL
                ))"),
                QStringLiteral(R"(CREATE TABLE "UsageLog" (
                    pk INTEGER PRIMARY KEY,
                    "id" TEXT NOT NULL UNIQUE,
                    "timestamp" REAL NOT NULL,
                    "kind" TEXT NOT NULL,
                    "model" TEXT NOT NULL,
                    "inputTokens" INTEGER NOT NULL,
                    "outputTokens" INTEGER NOT NULL,
                    "screenshotID" TEXT
                ))"),
            },
            // 2: the lookups the program makes on every ingest, grid page and sidebar count
            {
                QStringLiteral(R"(CREATE INDEX "Screenshot_capturedAt" ON "Screenshot"("capturedAt"))"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_fileURL" ON "Screenshot"("fileURL"))"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_capsuleID" ON "Screenshot"("capsuleID"))"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_folderID" ON "Screenshot"("folderID"))"),
            },
            // 3: which embedder made each stored vector, so a new one can re-embed
            // the rest; and a trigram index over the searched text (the recognised
            // text, the description and both tag lists, joined as search reads them)
            // that triggers keep in step with every write.
            {
                QStringLiteral(R"(ALTER TABLE "Screenshot" ADD COLUMN "embedderId" TEXT NOT NULL DEFAULT '')"),
                QStringLiteral(R"(CREATE VIRTUAL TABLE "ScreenshotSearch" USING fts5(corpus, tokenize = 'trigram'))"),
                QStringLiteral(R"(INSERT INTO "ScreenshotSearch"(rowid, corpus) SELECT pk, %1 FROM "Screenshot")")
                    .arg(searchCorpus(QString())),
                QStringLiteral(R"(CREATE TRIGGER "Screenshot_search_insert" AFTER INSERT ON "Screenshot" BEGIN
                    INSERT INTO "ScreenshotSearch"(rowid, corpus) VALUES (new.pk, %1);
                END)")
                    .arg(searchCorpus(QStringLiteral("new."))),
                QStringLiteral(R"(CREATE TRIGGER "Screenshot_search_update"
                    AFTER UPDATE OF "ocrText", "aiDescription", "autoTags", "manualTags" ON "Screenshot" BEGIN
                    UPDATE "ScreenshotSearch" SET corpus = %1 WHERE rowid = new.pk;
                END)")
                    .arg(searchCorpus(QStringLiteral("new."))),
                QStringLiteral(R"(CREATE TRIGGER "Screenshot_search_delete" AFTER DELETE ON "Screenshot" BEGIN
                    DELETE FROM "ScreenshotSearch" WHERE rowid = old.pk;
                END)"),
            },
            // 4: the launch's recovery looks for shots left mid-route; without an
            // index that reads every row before the window can paint.
            {
                QStringLiteral(R"(CREATE INDEX "Screenshot_routingTarget" ON "Screenshot"("routingTargetCapsuleID")
                    WHERE "routingTargetCapsuleID" IS NOT NULL)"),
            },
            // 5: the sidebar's counts and the stats snapshot group every row by
            // where it is filed; rows hold long texts and vectors, so without a
            // covering index that grouping reads the whole library (seconds at
            // 100,000 shots).
            {
                QStringLiteral(R"(CREATE INDEX "Screenshot_placement" ON "Screenshot"("capsuleID", "folderID", "groupName", "itemName"))"),
            },
            // 6: why a route's analysis gave no answer, so the library can say
            // so later; absent for every row routed before.
            {
                QStringLiteral(R"(ALTER TABLE "Screenshot" ADD COLUMN "analysisFailure" TEXT)"),
            },
            // 7: a deleted row's searched text is taken out of the trigram index
            // later, a batch at a time (searchUpkeep), not by the delete itself:
            // taking out a row's trigrams costs far more than the delete, and a
            // bulk delete of the whole library took minutes. Until then the
            // index holds text of rows that are gone, which search skips, since
            // it keeps only keys of rows it knows; a new row that is given the
            // key of such a row takes that text out first.
            {
                QStringLiteral(R"(CREATE TABLE "ScreenshotSearchGone" (pk INTEGER PRIMARY KEY))"),
                QStringLiteral(R"(DROP TRIGGER "Screenshot_search_delete")"),
                QStringLiteral(R"(CREATE TRIGGER "Screenshot_search_delete" AFTER DELETE ON "Screenshot" BEGIN
                    INSERT OR IGNORE INTO "ScreenshotSearchGone"(pk) VALUES (old.pk);
                END)"),
                QStringLiteral(R"(DROP TRIGGER "Screenshot_search_insert")"),
                QStringLiteral(R"(CREATE TRIGGER "Screenshot_search_insert" AFTER INSERT ON "Screenshot" BEGIN
                    DELETE FROM "ScreenshotSearch" WHERE rowid = new.pk AND EXISTS (SELECT 1 FROM "ScreenshotSearchGone" WHERE pk = new.pk);
                    DELETE FROM "ScreenshotSearchGone" WHERE pk = new.pk;
                    INSERT INTO "ScreenshotSearch"(rowid, corpus) VALUES (new.pk, %1);
                END)")
                    .arg(searchCorpus(QStringLiteral("new."))),
            },
            // 8: the recognised text, the description and the vector move to a
            // table of their own. A screenshot's row held them too, about 3 KB,
            // one row to a page: moving 100,000 shots rewrote 100,000 pages
            // (seconds); with short rows it rewrites a tenth of that. The table
            // is built anew rather than its columns dropped, which would leave
            // each short row alone on its page. Its indexes and triggers go
            // with the old table and are made again.
            {
                QStringLiteral(R"(CREATE TABLE "ScreenshotContent" (
                    pk INTEGER PRIMARY KEY,
                    "ocrText" TEXT NOT NULL,
                    "aiDescription" TEXT NOT NULL,
                    "embeddingData" BLOB NOT NULL
                ))"),
                QStringLiteral(R"(INSERT INTO "ScreenshotContent" (pk, "ocrText", "aiDescription", "embeddingData")
                    SELECT pk, "ocrText", "aiDescription", "embeddingData" FROM "Screenshot")"),
                QStringLiteral(R"(CREATE TABLE "ScreenshotShort" (
                    pk INTEGER PRIMARY KEY,
                    "id" TEXT NOT NULL UNIQUE,
                    "fileURL" TEXT NOT NULL,
                    "capturedAt" REAL NOT NULL,
                    "intentRaw" TEXT NOT NULL,
                    "manualTags" TEXT NOT NULL DEFAULT '[]',
                    "autoTags" TEXT NOT NULL DEFAULT '[]',
                    "sceneCategories" TEXT NOT NULL DEFAULT '[]',
                    "capsuleID" TEXT,
                    "folderID" TEXT,
                    "groupName" TEXT,
                    "itemName" TEXT,
                    "purposeID" TEXT,
                    "referenceGroup" TEXT,
                    "subcategory" TEXT,
                    "pixelWidth" INTEGER,
                    "pixelHeight" INTEGER,
                    "reviewedAt" REAL,
                    "deleteAfter" REAL,
                    "routingIdempotencyKey" TEXT,
                    "routingTargetCapsuleID" TEXT,
                    "routingAttempts" INTEGER NOT NULL DEFAULT 0,
                    "bucket" INTEGER REFERENCES "Bucket"(pk) ON DELETE SET NULL,
                    "embedderId" TEXT NOT NULL DEFAULT '',
                    "analysisFailure" TEXT
                ))"),
                // A reference to a bucket that is gone (written while keys
                // were not enforced) is dropped, as the bucket's delete would
                // have done; kept, it would fail the copy and with it the open.
                QStringLiteral(R"(INSERT INTO "ScreenshotShort" (%1) SELECT %2 FROM "Screenshot")")
                    .arg(QLatin1String(shotColumns),
                         QString::fromLatin1(shotColumns)
                             .replace(QLatin1String(R"("bucket")"),
                                      QLatin1String(R"((SELECT "Bucket".pk FROM "Bucket" WHERE "Bucket".pk = "Screenshot"."bucket"))"))),
                // The old table is emptied a row at a time before it goes, to
                // the same end: SQLite overwrites each page it frees, and a
                // plain DROP did that for every page of the library in one
                // operation that nothing could stop (seconds at 100,000
                // shots). Its indexes and its delete trigger go first, so the
                // rows go alone and queue nothing for the search tidy.
                QStringLiteral(R"(DROP TRIGGER "Screenshot_search_delete")"),
                QStringLiteral(R"(DROP INDEX "Screenshot_capturedAt")"),
                QStringLiteral(R"(DROP INDEX "Screenshot_fileURL")"),
                QStringLiteral(R"(DROP INDEX "Screenshot_capsuleID")"),
                QStringLiteral(R"(DROP INDEX "Screenshot_folderID")"),
                QStringLiteral(R"(DROP INDEX "Screenshot_routingTarget")"),
                QStringLiteral(R"(DROP INDEX "Screenshot_placement")"),
                QStringLiteral(R"(DELETE FROM "Screenshot" WHERE pk IS NOT NULL)"),
                QStringLiteral(R"(DROP TABLE "Screenshot")"),
                QStringLiteral(R"(ALTER TABLE "ScreenshotShort" RENAME TO "Screenshot")"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_capturedAt" ON "Screenshot"("capturedAt"))"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_fileURL" ON "Screenshot"("fileURL"))"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_capsuleID" ON "Screenshot"("capsuleID"))"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_folderID" ON "Screenshot"("folderID"))"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_routingTarget" ON "Screenshot"("routingTargetCapsuleID")
                    WHERE "routingTargetCapsuleID" IS NOT NULL)"),
                QStringLiteral(R"(CREATE INDEX "Screenshot_placement" ON "Screenshot"("capsuleID", "folderID", "groupName", "itemName"))"),
                // A shot's content row goes with it, whichever way it is deleted.
                QStringLiteral(R"(CREATE TRIGGER "Screenshot_content_delete" AFTER DELETE ON "Screenshot" BEGIN
                    DELETE FROM "ScreenshotContent" WHERE pk = old.pk;
                END)"),
                QStringLiteral(R"(CREATE TRIGGER "Screenshot_search_delete" AFTER DELETE ON "Screenshot" BEGIN
                    INSERT OR IGNORE INTO "ScreenshotSearchGone"(pk) VALUES (old.pk);
                END)"),
                // A new shot's searched text is indexed once its content row is
                // written, which comes after the shot's own row.
                QStringLiteral(R"(CREATE TRIGGER "ScreenshotContent_search_insert" AFTER INSERT ON "ScreenshotContent" BEGIN
                    DELETE FROM "ScreenshotSearch" WHERE rowid = new.pk AND EXISTS (SELECT 1 FROM "ScreenshotSearchGone" WHERE pk = new.pk);
                    DELETE FROM "ScreenshotSearchGone" WHERE pk = new.pk;
                    INSERT INTO "ScreenshotSearch"(rowid, corpus) SELECT new.pk, %1 FROM "Screenshot" shot WHERE shot.pk = new.pk;
                END)")
                    .arg(searchCorpus(QStringLiteral("new."), QStringLiteral("shot."))),
                QStringLiteral(R"(CREATE TRIGGER "ScreenshotContent_search_update"
                    AFTER UPDATE OF "ocrText", "aiDescription" ON "ScreenshotContent" BEGIN
                    UPDATE "ScreenshotSearch" SET corpus = (SELECT %1 FROM "Screenshot" shot WHERE shot.pk = new.pk) WHERE rowid = new.pk;
                END)")
                    .arg(searchCorpus(QStringLiteral("new."), QStringLiteral("shot."))),
                QStringLiteral(R"(CREATE TRIGGER "Screenshot_search_update" AFTER UPDATE OF "autoTags", "manualTags" ON "Screenshot" BEGIN
                    UPDATE "ScreenshotSearch" SET corpus = (SELECT %1 FROM "ScreenshotContent" content WHERE content.pk = new.pk)
                        WHERE rowid = new.pk;
                END)")
                    .arg(searchCorpus(QStringLiteral("content."), QStringLiteral("new."))),
            },
            // 9: how much of a picture recognition read before its time
            // limit; absent for every row read before.
            {
                QStringLiteral(R"(ALTER TABLE "Screenshot" ADD COLUMN "ocrCut" TEXT)"),
            },
            // 10: passes that put right, once, rows that earlier versions
            // stored: each runs at the starts after its step, off the GUI
            // thread and a batch at a time, over the keys its row names
            // (those stored before the step; later ones are stored right),
            // noting how far it has got, so a killed run resumes there, and
            // its row goes once it is done. Kept in the library, not the
            // settings, so a copied library carries it. The first turns the
            // sizes of pictures that their orientation turns a quarter,
            // which earlier versions stored unturned.
            {
                QStringLiteral(R"(CREATE TABLE "LibraryUpkeep" (
                    "pass" TEXT PRIMARY KEY,
                    "doneThrough" INTEGER NOT NULL,
                    "lastKey" INTEGER NOT NULL
                ))"),
                QStringLiteral(R"(INSERT INTO "LibraryUpkeep" ("pass", "doneThrough", "lastKey")
                    SELECT '%1', 0, pk FROM "Screenshot" ORDER BY pk DESC LIMIT 1)")
                    .arg(Library::turnSizesUprightPass),
            },
        },
        // Adding a column without a default that every row must be given
        // touches no row (SQLite changes only the table's definition); a new
        // table and one row of it read only the last key.
        {9, 10},
    };
    return s;
}

ModelContext::Upkeep Library::searchUpkeep()
{
    // One batch of gone rows per round, the same batch in both statements.
    const QString batch = QStringLiteral(R"(SELECT pk FROM "ScreenshotSearchGone" ORDER BY pk LIMIT 500)");
    return {QStringLiteral(R"(SELECT 1 FROM "ScreenshotSearchGone" LIMIT 1)"),
            {QStringLiteral(R"(DELETE FROM "ScreenshotSearch" WHERE rowid IN (%1))").arg(batch),
             QStringLiteral(R"(DELETE FROM "ScreenshotSearchGone" WHERE pk IN (%1))").arg(batch)}};
}

namespace {

std::optional<Library::UpgradeFailure> &failedUpgrade()
{
    static std::optional<Library::UpgradeFailure> failure;
    return failure;
}

} // namespace

void Library::setUpgradeFailure(UpgradeFailure failure)
{
    failedUpgrade() = std::move(failure);
}

std::optional<Library::UpgradeFailure> Library::upgradeFailure()
{
    return failedUpgrade();
}

namespace {

LibraryStore *g_store = nullptr;
bool g_ended = false;

// The program ends the library itself (Owner). Where nothing did, the
// application object's end still stops its threads: none of them outlives
// main(), where what a scan reads through (an image reader's plugins) is let
// go.
void stopThreadsAtApplicationEnd()
{
    qAddPostRoutine([] {
        if (g_store)
            g_store->mainContext().stopThreads();
    });
}
Q_COREAPP_STARTUP_FUNCTION(stopThreadsAtApplicationEnd)

} // namespace

LibraryStore &Library::store()
{
    if (g_store)
        return *g_store;
    g_store = new LibraryStore(LibraryStore::standardPath(), schema());
    if (g_ended) {
        g_store->refuseOpen(LibraryStore::OpenFailure::Stopped, QStringLiteral("the program is quitting"),
                            QStringLiteral("the library is not opened while the program quits"));
        return *g_store;
    }
    if (const auto &failed = failedUpgrade())
        g_store->refuseOpen(failed->failure, failed->reason, failed->error);
    if (!g_store->open())
        Log::error(Log::library(), QStringLiteral("library open failed error=%1").arg(g_store->error()));
    g_store->mainContext().setAutosaveEnabled(true);
    return *g_store;
}

Library::Owner::Owner() = default;

Library::Owner::~Owner()
{
    quit();
    g_ended = true;
    delete std::exchange(g_store, nullptr);
}

void Library::Owner::quit()
{
    if (std::exchange(m_quit, true) || !g_store)
        return;
    ModelContext &context = g_store->mainContext();
    // The threads first: a chunk under way holds the write lock the save needs.
    context.stopThreads();
    // Autosave runs from the event loop; what is still pending is saved here.
    if (context.hasChanges()) {
        if (context.save())
            Log::info(Log::library(), QStringLiteral("saved at quit"));
        else
            Log::error(Log::library(), QStringLiteral("save at quit failed error=%1").arg(context.lastError()));
    }
    // Whatever waits on the way out after this runs the event loop: the
    // launch tidy or a route that resumes meanwhile writes nothing more.
    context.close();
}

} // namespace brisolt
