#include "Library.h"

#include "app/Bucket.h"
#include "app/Log.h"
#include "app/Screenshot.h"
#include "app/UsageLog.h"

#include <QCoreApplication>

namespace brisolt {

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
        },
    };
    return s;
}

LibraryStore &Library::store()
{
    static LibraryStore *store = [] {
        auto *s = new LibraryStore(LibraryStore::standardPath(), schema());
        if (!s->open())
            Log::error(Log::library(), QStringLiteral("library open failed error=%1").arg(s->error()));
        s->mainContext().setAutosaveEnabled(true);
        // Autosave runs from the event loop; what is still pending at quit is saved here.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, s, [s] {
                ModelContext &c = s->mainContext();
                if (c.hasChanges() && !c.save())
                    Log::error(Log::library(), QStringLiteral("save at quit failed error=%1").arg(c.lastError()));
            });
        return s;
    }();
    return *store;
}

} // namespace brisolt
