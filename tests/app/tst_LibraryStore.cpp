/*
 * Tests the SQLite library store through its main model context. It covers opening and migrating
 * the file, refusing files it cannot use, and saving and reading screenshots, buckets and usage
 * logs. It also covers rollback, fetch predicates and paging with unsaved changes, reader lanes
 * off the GUI thread, and the byte form of embeddings. init() gives each test a fresh
 * TestEnvironment and a store opened on its standard path. cleanup() destroys the store before the
 * environment. Several tests close and reopen the store to read back from disk as a new process
 * would. main() lets the same binary act as the second process that secondProcessSeesSavedRows
 * starts.
 */
#include "app/Bucket.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "app/UsageLog.h"
#include "platform/LibraryReader.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include "ReadOnlyPath.h"
#include "TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace brisolt;

// Registered so OpenFailure values can be used as a QTest data column.
Q_DECLARE_METATYPE(brisolt::LibraryStore::OpenFailure)

namespace {

// Every test URL lies under one fixed folder; only the file name varies.
QUrl fileUrl(const QString &name)
{
    return QUrl::fromLocalFile(QStringLiteral("/home/u/Brisolt/") + name);
}

// Returns the store even when open fails, after warning with its error, so callers check isOpen()
// themselves.
std::unique_ptr<LibraryStore> openStore(const QString &path)
{
    auto store = std::make_unique<LibraryStore>(path, Library::schema());
    if (!store->open())
        qWarning() << "open failed:" << store->error();
    return store;
}

} // namespace

class TestLibraryStore : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestEnvironment> env;
    std::unique_ptr<LibraryStore> store;
    // Points into store. It must be reassigned whenever store is replaced, as the tests that
    // reopen the store do.
    ModelContext *context = nullptr;

    // The file under the test environment's data folder, which the first test shows equals
    // LibraryStore::standardPath().
    QString path() const { return env->dataDir() + QStringLiteral("/brisolt/library.sqlite"); }

    // Inserts a new screenshot and saves at once, so the row is on disk and has its persistent
    // key. A failed save is only warned about, and the object is still returned.
    Screenshot *addSaved(const QString &name, double capturedAt)
    {
        auto *s = new Screenshot(fileUrl(name), Date{capturedAt});
        context->insert(s);
        if (!context->save())
            qWarning() << context->lastError();
        return s;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<test::TestEnvironment>();
        store = openStore(path());
        QVERIFY(store->isOpen());
        context = &store->mainContext();
    }
    void cleanup()
    {
        store.reset();
        env.reset();
    }

    void fileIsWalWithForeignKeysAndVersionedSchema()
    {
        QCOMPARE(LibraryStore::standardPath(), path());
        QVERIFY(QFileInfo::exists(path()));
        QSqlQuery q(store->database());
        // The journal must be in write-ahead mode, the basis for the second-process and reader
        // tests.
        QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        // 0x0077 covers the group and other permission bits; none of them may be set on the
        // library file.
        QCOMPARE(QFileInfo(path()).permissions() & 0x0077, QFileDevice::Permissions()); // nobody else reads it
        QVERIFY(q.exec("PRAGMA foreign_keys") && q.next());
        // Foreign keys must be on for this connection, which the bucket-reference test relies on.
        QCOMPARE(q.value(0).toInt(), 1);
        // The stored version equals the number of migration steps, one per step.
        QCOMPARE(store->schemaVersion(), Library::schema().migrations.size());

        // Every stored property has its column, in declaration order, after
        // the row key: in the entity's table, or in its apart table.
        for (const EntitySchema *entity : Library::schema().entities) {
            // Each entity is checked against its own table and, if it has one, its apart table.
            // Each field must appear in exactly the table its apart flag names.
            for (const bool apart : {false, true}) {
                if (apart && entity->apartTable.isEmpty())
                    continue;
                QVERIFY(q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(apart ? entity->apartTable : entity->name)));
                QStringList columns;
                while (q.next())
                    columns.append(q.value(1).toString());
                QStringList expected{QStringLiteral("pk")};
                for (const FieldSpec &f : entity->fields)
                    if (f.apart == apart)
                        expected.append(f.name);
                QCOMPARE(columns, expected);
            }
        }

        // Reopening runs no step twice.
        store.reset();
        // Opening the migrated file again must leave the version at the step count, so no step
        // reruns.
        store = openStore(path());
        QVERIFY(store->isOpen());
        QCOMPARE(store->schemaVersion(), Library::schema().migrations.size());
    }

    void migrationStepsRunInOrderAndAFailedStepChangesNothing()
    {
        store.reset();
        QFile::remove(path());
        // Starts from a deleted file migrated with only the first step, at version 1.
        StoreSchema first = Library::schema();
        first.migrations = first.migrations.mid(0, 1);
        store = std::make_unique<LibraryStore>(path(), first);
        QVERIFY(store->open());
        QCOMPARE(store->schemaVersion(), 1);
        {
            // Written as the first tables have it: the entity now has columns
            // of later steps. Its bucket is gone, written while references
            // were not enforced.
            QSqlQuery insert(store->database());
            // References are turned off so the row can name bucket 42, which does not exist.
            QVERIFY(insert.exec("PRAGMA foreign_keys = OFF"));
            // Columns as the first step's Screenshot table has them, including the long values
            // that later steps move into their own table.
            QVERIFY(insert.exec(QStringLiteral(R"(INSERT INTO "Screenshot" ("id", "fileURL", "capturedAt", "ocrText",
                "aiDescription", "embeddingData", "intentRaw", "bucket") VALUES ('00000000-0000-4000-8000-000000000001',
                'file:///kept.png', 1, 'kept text', 'a description', x'0000803F', 'keep', 42))")));
        }
        store.reset();

        StoreSchema broken = first;
        // After the first step comes an index statement followed by a statement that is not SQL.
        // Opening must fail, and the index must not survive the failure.
        broken.migrations.append(
            {QStringLiteral("CREATE INDEX \"x\" ON \"Screenshot\"(\"capturedAt\")"), QStringLiteral("this is not SQL")});
        store = std::make_unique<LibraryStore>(path(), broken);
        QVERIFY(!store->open());
        store.reset();

        // Opening with the full schema then migrates from version 1 to the last step.
        store = openStore(path());
        QVERIFY2(store->isOpen(), qPrintable(store->error()));
        QCOMPARE(store->schemaVersion(), Library::schema().migrations.size());
        QSqlQuery q(store->database());
        QVERIFY(q.exec("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'x'"));
        QVERIFY(!q.next()); // the failed step left nothing behind
        // The one row written under the first schema survives every later step.
        QCOMPARE(store->mainContext().fetchCount<Screenshot>(), 1);
        Screenshot *kept = store->mainContext().fetch<Screenshot>()->first();
        // A row from before a column was added reads it as absent.
        QVERIFY(!kept->analysisFailure());
        QVERIFY(!kept->ocrCut());
        // The long values moved to a table of their own and came along.
        QCOMPARE(kept->ocrText(), QStringLiteral("kept text"));
        QCOMPARE(kept->aiDescription(), QStringLiteral("a description"));
        QCOMPARE(kept->embeddingData(), QByteArray::fromHex("0000803F"));
        // Bucket 42 names no row, so the reference reads as absent.
        QVERIFY(!kept->bucket());
        // The search table's corpus begins with the OCR text and the description, joined by a
        // space.
        QVERIFY(q.exec(R"(SELECT corpus FROM "ScreenshotSearch")") && q.next());
        QVERIFY(q.value(0).toString().startsWith(QStringLiteral("kept text a description")));
    }

    // A file this program cannot use is refused before SQLite writes to it: no
    // migration, no write, no write-ahead files beside it, and a context that
    // neither reads nor saves.
    void aFileThatCannotBeUsedIsLeftAsItWas_data()
    {
        using F = LibraryStore::OpenFailure;
        // Each kind names how the file is spoiled in the test below. failure is the reason the
        // refused open must report.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<F>("failure");
        QTest::newRow("written by a newer program") << "newer" << F::NewerVersion;
        QTest::newRow("not a database") << "text" << F::NotALibrary;
        QTest::newRow("cut short") << "truncated" << F::NotALibrary;
        QTest::newRow("unreadable") << "unreadable" << F::Unreadable;
        QTest::newRow("read-only file") << "read-only file" << F::ReadOnly;
        QTest::newRow("read-only folder") << "read-only folder" << F::ReadOnly;
        QTest::newRow("held by another program") << "held" << F::InUse;
    }

    void aFileThatCannotBeUsedIsLeftAsItWas()
    {
        QFETCH(QString, kind);
        QFETCH(LibraryStore::OpenFailure, failure);
        addSaved("kept.png", 1);
        // A user_version above this program's schema marks the file as written by a newer program.
        if (kind == "newer")
            QVERIFY(QSqlQuery(store->database()).exec(QStringLiteral("PRAGMA user_version = 99")));
        store.reset(); // the last connection folds the write-ahead log into the file
        const QString folder = QFileInfo(path()).absolutePath();
        // Only the database file remains, so any write-ahead or shared-memory file found later was
        // made by the refused open.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"library.sqlite"});
        if (kind == "text")
            QVERIFY(env->writeFile(QStringLiteral(".local/share/brisolt/library.sqlite"), "shopping list\n") == path());
        if (kind == "truncated") {
            QFile file(path());
            // 60 bytes keeps only part of SQLite's 100-byte header.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(60));
        }
        if (kind == "unreadable") {
            // Write-only permissions stop the owner reading the file, but not root, so the row is
            // skipped when run as root.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            QVERIFY(QFile::setPermissions(path(), QFileDevice::WriteOwner));
        }
        std::optional<test::ReadOnlyPath> readOnly;
        if (kind.startsWith("read-only")) {
            // Either the file itself or its folder is made read-only. If root can still write
            // there, the row cannot show the refusal and is skipped.
            readOnly.emplace(kind == "read-only file" ? path() : folder);
            if (!readOnly->isReadOnly())
                QSKIP("this file system cannot keep root from writing");
        }
        // Another program's connection that keeps every other one out.
        const QString holderName = QStringLiteral("holder");
        if (kind == "held") {
            // Exclusive locking mode plus an exclusive transaction with a pending update keeps the
            // lock held until the rollback at the end.
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
            holder.setDatabaseName(path());
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY(q.exec("PRAGMA locking_mode = EXCLUSIVE") && q.exec("BEGIN EXCLUSIVE"));
            QVERIFY(q.exec("UPDATE \"Screenshot\" SET \"intentRaw\" = 'held'"));
        }
        // Snapshot of the folder before the refused open, compared once the refused store is
        // destroyed.
        const auto before = test::folderContents(folder);

        {
            LibraryStore refused(path(), Library::schema());
            QVERIFY(!refused.open());
            QCOMPARE(refused.failure(), failure);
            QVERIFY(!refused.failureReason().isEmpty());
            // The refused store's context fetches nothing. It also cannot save, even with a
            // pending insert.
            QVERIFY(!refused.mainContext().fetch<Screenshot>());
            refused.mainContext().insert(new Screenshot(fileUrl("new.png"), Date::now()));
            QVERIFY(!refused.mainContext().save());
        }
        QCOMPARE(test::folderContents(folder), before);
        if (kind == "unreadable")
            QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (kind == "held") {
            // The holder's transaction is rolled back and its named connection removed, so the
            // next data row can add a connection by the same name.
            QSqlDatabase::database(holderName).rollback();
            QSqlDatabase::database(holderName).close();
            QSqlDatabase::removeDatabase(holderName);
        }
    }

    void newScreenshotHasItsDefaultsAndSurvivesARoundTrip()
    {
        auto *s = new Screenshot(fileUrl(QStringLiteral("Shot 1 ü.png")), Date{700000000.25});
        // Not yet inserted, the object has no context but already has its own id.
        QVERIFY(!s->modelContext());
        QVERIFY(!s->id().isNull());
        QCOMPARE(s->ocrText(), QString());
        QCOMPARE(s->aiDescription(), QString());
        QVERIFY(s->embeddingData().isEmpty());
        // A new shot's intent defaults to "keep"; every optional field starts absent.
        QCOMPARE(s->intentRaw(), QStringLiteral("keep"));
        QVERIFY(s->manualTags().isEmpty() && s->autoTags().isEmpty() && s->sceneCategories().isEmpty());
        QCOMPARE(s->routingAttempts(), 0);
        QVERIFY(!s->capsuleID() && !s->folderID() && !s->groupName() && !s->itemName() && !s->purposeID());
        QVERIFY(!s->referenceGroup() && !s->subcategory() && !s->pixelWidth() && !s->pixelHeight());
        QVERIFY(!s->reviewedAt() && !s->deleteAfter() && !s->routingIdempotencyKey() && !s->routingTargetCapsuleID());
        QVERIFY(!s->bucket() && !s->analysisFailure() && !s->ocrCut());

        // Same file and time as s but its own id, so the second insert of that file is not a
        // duplicate row.
        auto *twin = new Screenshot(s->fileURL(), s->capturedAt());
        QVERIFY(s->id() != twin->id());
        context->insert(s);
        context->insert(twin);
        QCOMPARE(s->modelContext(), context);
        QVERIFY2(context->save(), qPrintable(context->lastError())); // the same file twice is accepted

        const QUuid capsule = QUuid::createUuid();
        s->setCapsuleID(capsule);
        s->setGroupName(QString::fromLatin1("", 0)); // present but empty stays present
        s->setPixelWidth(2880);
        s->setReviewedAt(Date{1.5});
        s->setManualTags({QStringLiteral("a"), QStringLiteral("b \"q\"")});
        // A two-element embedding for s and a different one for twin, so each shot's stored bytes
        // can be told apart.
        s->setEmbedding({1.0f, -0.25f});
        s->setAnalysisFailure(QStringLiteral("status:503"));
        s->setOcrCut(QStringLiteral(R"({"limitMs":25000,"parts":16,"read":[1,2]})"));
        twin->setEmbedding({1.0f, 0.5f});
        QVERIFY(context->save());
        const QUuid id = s->id();
        {
            QSqlQuery q(store->database());
            // Reads twin's stored bytes directly, joining the shot's table and its content table
            // by pk.
            q.prepare(QStringLiteral("SELECT embeddingData, ocrText FROM Screenshot JOIN ScreenshotContent USING (pk) WHERE id = ?"));
            q.addBindValue(uuidString(twin->id()));
            QVERIFY(q.exec() && q.next());
            // Each float is four little-endian bytes: 1.0 is 0000803F and 0.5 is 0000003F.
            QCOMPARE(q.value(0).toByteArray(), QByteArray::fromHex("0000803F0000003F"));
            QVERIFY(!q.value(1).isNull()); // an empty text, not an absent one
        }

        store.reset(); // a fresh process's view: everything from disk
        store = openStore(path());
        // Fetched from the reopened store by id, so every value below comes from disk.
        auto rows = store->mainContext().fetch<Screenshot>(FetchDescriptor(Field("id") == id));
        QVERIFY(rows && rows->size() == 1);
        Screenshot *r = rows->first();
        QCOMPARE(r->fileURL(), fileUrl(QStringLiteral("Shot 1 ü.png")));
        QCOMPARE(r->capturedAt(), Date{700000000.25});
        QCOMPARE(r->capsuleID(), std::optional<QUuid>(capsule));
        // The empty group name came back present and empty, not absent.
        QCOMPARE(r->groupName(), std::optional<QString>(QString()));
        QVERIFY(!r->itemName());
        QCOMPARE(r->pixelWidth(), std::optional<qint64>(2880));
        QVERIFY(!r->pixelHeight());
        QCOMPARE(r->reviewedAt(), std::optional<Date>(Date{1.5}));
        QCOMPARE(r->manualTags(), (QStringList{QStringLiteral("a"), QStringLiteral("b \"q\"")}));
        QCOMPARE(r->embedding(), (QList<float>{1.0f, -0.25f}));
        QCOMPARE(r->intentRaw(), QStringLiteral("keep"));
        QCOMPARE(r->analysisFailure(), std::optional<QString>(QStringLiteral("status:503")));
        QCOMPARE(r->ocrCut(), std::optional<QString>(QStringLiteral(R"({"limitMs":25000,"parts":16,"read":[1,2]})")));
        // A freshly loaded row has no pending changes.
        QVERIFY(!r->hasChanges());
    }

    void uniqueIdIsEnforcedAndAFailedSaveWritesNothing()
    {
        Screenshot *first = addSaved(QStringLiteral("a.png"), 1);
        auto *dup = new Screenshot(fileUrl(QStringLiteral("b.png")), Date{2});
        auto *other = new Screenshot(fileUrl(QStringLiteral("c.png")), Date{3});
        // dup takes first's id, so inserting it breaks the unique id.
        dup->setId(first->id());
        context->insert(other);
        context->insert(dup);
        // The save fails as a whole. other, inserted before dup, is not written, and both inserts
        // remain pending.
        QVERIFY(!context->save());
        QVERIFY(!context->lastError().isEmpty());
        QVERIFY(context->hasChanges()); // still pending, for the caller to roll back
        QSqlQuery q(store->database());
        QVERIFY(q.exec("SELECT COUNT(*) FROM Screenshot") && q.next());
        QCOMPARE(q.value(0).toInt(), 1); // `other` was not written either
    }

    // The long values sit in a table of their own: each write reaches the
    // table whose fields changed, the searched text follows both, and the
    // content goes with its shot however it is deleted.
    void longValuesLiveApartAndFollowTheirShot()
    {
        QSqlQuery q(store->database());
        // Reads the shot's content row by its persistent key, or an empty list when there is none.
        auto content = [&](Screenshot *s) {
            q.prepare(QStringLiteral(R"(SELECT "ocrText", "aiDescription", "embeddingData" FROM "ScreenshotContent" WHERE pk = ?)"));
            q.addBindValue(s->persistentId());
            return q.exec() && q.next() ? QVariantList{q.value(0), q.value(1), q.value(2)} : QVariantList();
        };
        auto corpus = [&](Screenshot *s) {
            q.prepare(QStringLiteral(R"(SELECT corpus FROM "ScreenshotSearch" WHERE rowid = ?)"));
            q.addBindValue(s->persistentId());
            return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
        };
        auto *s = new Screenshot(fileUrl(QStringLiteral("a.png")), Date{1});
        s->setOcrText(QStringLiteral("total due"));
        s->setEmbedding({1.0f});
        context->insert(s);
        Screenshot *other = addSaved(QStringLiteral("b.png"), 2);
        QVERIFY(context->save());
        // The unset description is stored as an empty text, while the embedding is the four bytes
        // of 1.0.
        QCOMPARE(content(s), (QVariantList{QStringLiteral("total due"), QString(""), QByteArray::fromHex("0000803F")}));
        // Parts are joined by single spaces even when empty, so with only the OCR text set the
        // corpus is "total due" followed by three spaces.
        QCOMPARE(corpus(s), QStringLiteral("total due   "));

        // Tags are in the shot's row, the description in the content's: the
        // searched text has both.
        s->setAutoTags({QStringLiteral("Invoice")});
        s->setAiDescription(QStringLiteral("a bill"));
        QVERIFY(context->save());
        // A change in either table rebuilds the corpus. The description fills the second part and
        // the auto tag the third, leaving one trailing space.
        QCOMPARE(corpus(s), QStringLiteral("total due a bill Invoice "));

        // Written by key, as a bulk move and a re-embedding write.
        const QUuid capsule = QUuid::createUuid();
        // updateKeys writes by persistent key rather than through each object's save. The loaded s
        // still sees the new capsule, and its content row keeps its OCR text.
        auto moved = QCoro::waitFor(context->updateKeys(Screenshot::entitySchema(), {s->persistentId(), other->persistentId()},
                                                        {{Screenshot::CapsuleIDField, capsule}}, {}));
        QVERIFY2(moved.ok, qPrintable(moved.error));
        QCOMPARE(s->capsuleID(), capsule);
        QCOMPARE(content(s).value(0), QVariant(QStringLiteral("total due")));
        // Changing only ocrText by key reaches the content table and rebuilds the corpus with the
        // new text.
        auto retexted = QCoro::waitFor(
            context->updateKeys(Screenshot::entitySchema(), {s->persistentId()}, {{Screenshot::OcrTextField, QStringLiteral("paid")}}, {}));
        QVERIFY2(retexted.ok, qPrintable(retexted.error));
        QCOMPARE(content(s).value(0), QVariant(QStringLiteral("paid")));
        QCOMPARE(corpus(s), QStringLiteral("paid a bill Invoice "));

        // Read back whole by a fresh process.
        const QUuid id = s->id();
        // The query is released before the store goes, so no statement still uses the old
        // connection.
        q = QSqlQuery();
        store.reset();
        store = openStore(path());
        context = &store->mainContext();
        q = QSqlQuery(store->database());
        s = context->find<Screenshot>(id);
        QVERIFY(s);
        QCOMPARE(s->ocrText(), QStringLiteral("paid"));
        QCOMPARE(s->aiDescription(), QStringLiteral("a bill"));
        QCOMPARE(s->embedding(), QList<float>{1.0f});
        QCOMPARE(s->capsuleID(), capsule);
        // A predicate on a field kept in the content table still finds the shot.
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor(Field("ocrText") == QStringLiteral("paid"))), 1);

        // Deleted one at a time and by key.
        other = context->fetch<Screenshot>(FetchDescriptor(Field("id") != id))->first();
        context->remove(s);
        QVERIFY(context->save());
        auto removed = QCoro::waitFor(context->removeKeys(Screenshot::entitySchema(), {other->persistentId()}, {}, {}, {}));
        QVERIFY2(removed.ok, qPrintable(removed.error));
        // Neither removal path may leave a content row behind.
        QVERIFY(q.exec(R"(SELECT COUNT(*) FROM "ScreenshotContent")") && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void rollbackAfterAFailedSaveRestoresRowsAndDropsInserts()
    {
        Screenshot *shot = addSaved(QStringLiteral("a.png"), 10);
        Screenshot *doomed = addSaved(QStringLiteral("b.png"), 20);
        const QUuid capsule = QUuid::createUuid();

        // Counts capsuleIDChanged across both the set below and the restore by rollback.
        QSignalSpy capsuleSpy(shot, &Screenshot::capsuleIDChanged);
        shot->setCapsuleID(capsule);
        shot->setGroupName(QStringLiteral("Receipts"));
        shot->setRoutingAttempts(3);
        context->remove(doomed);
        // A removed object is marked deleted at once, before any save.
        QVERIFY(doomed->isDeleted());
        auto *fresh = new Screenshot(fileUrl(QStringLiteral("c.png")), Date{30});
        auto *clash = new Screenshot(fileUrl(QStringLiteral("d.png")), Date{40});
        clash->setId(shot->id()); // makes the save fail
        context->insert(fresh);
        context->insert(clash);
        // Queries of the context see pending work before the save.
        QCOMPARE(context->fetchCount<Screenshot>(), 3);
        // A predicate fetch sees the pending capsule change as well.
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor(Field("capsuleID") == capsule)), 1);

        QVERIFY(!context->save());
        // rollback undoes every pending change. Values return to their saved state, the deletion
        // is undone, and both inserted objects are detached from the context.
        context->rollback();

        QVERIFY(!shot->capsuleID());
        QVERIFY(!shot->groupName());
        QCOMPARE(shot->routingAttempts(), 0);
        QCOMPARE(capsuleSpy.count(), 2); // set, then restored: views redraw both times
        QVERIFY(!doomed->isDeleted());
        QVERIFY(!fresh->modelContext());
        QVERIFY(!clash->modelContext());
        QVERIFY(!context->hasChanges());
        auto rows = context->fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::forward("capturedAt")));
        QVERIFY(rows);
        // Only the two saved rows remain, in capturedAt order 10 then 20, as the same objects.
        QCOMPARE(*rows, (QList<Screenshot *>{shot, doomed}));

        // The context is usable again: the next save writes only the new change.
        shot->setFolderID(QUuid::createUuid());
        // Only the folder change is pending now, so this save succeeds where the last one failed.
        QVERIFY(context->save());
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor(Field("folderID").isNotNull())), 1);
    }

    void fetchIsOneObjectPerRowAndFollowsPredicatesSortAndLimit()
    {
        const QUuid capsule = QUuid::createUuid(), folder = QUuid::createUuid();
        QList<Screenshot *> shots;
        for (int i = 0; i < 6; ++i)
            shots.append(addSaved(QStringLiteral("s%1.png").arg(i), 100 + i));
        shots[0]->setCapsuleID(capsule);
        shots[0]->setGroupName(QStringLiteral("Code"));
        shots[1]->setCapsuleID(capsule);
        shots[2]->setFolderID(folder);
        shots[3]->setRoutingTargetCapsuleID(capsule);
        QVERIFY(context->save());

        // Maps each fetched shot back to its index from capturedAt. A failed fetch gives an empty
        // list.
        auto ids = [](const std::optional<QList<Screenshot *>> &rows) {
            QList<int> out;
            for (Screenshot *s : rows.value_or(QList<Screenshot *>{}))
                out.append(int(s->capturedAt().secondsSinceReferenceDate) - 100);
            return out;
        };
        const FetchDescriptor newest = FetchDescriptor().sortedBy(SortDescriptor::reverse("capturedAt"));
        QCOMPARE(ids(context->fetch<Screenshot>(newest)), (QList<int>{5, 4, 3, 2, 1, 0}));
        // Newest first is 5, 4, 3, 2, 1, 0. Skipping one and taking two gives 4 and 3.
        QCOMPARE(ids(context->fetch<Screenshot>(FetchDescriptor(newest).withLimit(2).withOffset(1))), (QList<int>{4, 3}));
        QCOMPARE(ids(context->fetch<Screenshot>(FetchDescriptor(newest).where(Field("capsuleID") == capsule))), (QList<int>{1, 0}));
        // A uuid given as a lower-case string matches the same rows as the QUuid itself.
        QCOMPARE(ids(context->fetch<Screenshot>(FetchDescriptor(newest).where(Field("capsuleID") == uuidString(capsule).toLower()))),
                 (QList<int>{1, 0}));
        QCOMPARE(ids(context->fetch<Screenshot>(
                     FetchDescriptor(newest).where(Field("capsuleID") == capsule && Field("groupName") == QStringLiteral("Code")))),
                 (QList<int>{0}));
        // Shots 3, 4 and 5 have neither capsule nor folder; shot 3's routing target does not count
        // as a capsule.
        QCOMPARE(ids(context->fetch<Screenshot>(FetchDescriptor(newest).where(Field("capsuleID").isNull() && Field("folderID").isNull()))),
                 (QList<int>{5, 4, 3}));
        QCOMPARE(ids(context->fetch<Screenshot>(FetchDescriptor(Field("routingTargetCapsuleID").isNotNull()))), (QList<int>{3}));
        QCOMPARE(ids(context->fetch<Screenshot>(
                     FetchDescriptor(Field("groupName") != QStringLiteral("Code")).sortedBy(SortDescriptor::forward("capturedAt")))),
                 (QList<int>{1, 2, 3, 4, 5})); // absent is "not Code"
        QCOMPARE(ids(context->fetch<Screenshot>(FetchDescriptor(Field("fileURL") == fileUrl(QStringLiteral("s4.png"))))), (QList<int>{4}));
        QCOMPARE(ids(context->fetch<Screenshot>(
                     FetchDescriptor(Field("capturedAt") >= Date{104}).sortedBy(SortDescriptor::forward("capturedAt")))),
                 (QList<int>{4, 5}));
        QCOMPARE(ids(context->fetch<Screenshot>(
                     FetchDescriptor(Field("id").in({shots[2]->id(), shots[5]->id()})).sortedBy(SortDescriptor::forward("capturedAt")))),
                 (QList<int>{2, 5}));
        // Shots 0 and 1 by capsule, shot 2 by folder: 3 in all.
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor(Field("capsuleID") == capsule || Field("folderID") == folder)), 3);
        // The negated predicate matches shots 2 to 5, four rows, capped at 3 by the limit.
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor(!(Field("capsuleID") == capsule)).withLimit(3)), 3);

        // The same row is the same object, in every fetch.
        auto again = context->fetch<Screenshot>(FetchDescriptor(Field("id") == shots[4]->id()));
        QVERIFY(again && again->size() == 1);
        QCOMPARE(again->first(), shots[4]);
        // find by id returns the same object that was saved, or null for an unknown id.
        QCOMPARE(context->find<Screenshot>(shots[2]->id()), shots[2]);
        QVERIFY(!context->find<Screenshot>(QUuid::createUuid()));

        // A value that tries to be SQL is only ever a value.
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor(Field("groupName") == QStringLiteral("x' OR 1=1 --"))), 0);
        // Unknown fields are refused, not guessed.
        QVERIFY(!context->fetch<Screenshot>(FetchDescriptor(Field("nope") == 1)));
        // A sort key that carries SQL is treated as an unknown field, so the fetch fails.
        QVERIFY(!context->fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::forward("capturedAt; DROP TABLE Screenshot"))));
    }

    void unsavedChangesTakePartInFetchesAndPages()
    {
        const QUuid capsule = QUuid::createUuid();
        for (int i = 0; i < 4; ++i)
            addSaved(QStringLiteral("s%1.png").arg(i), 10 * i);
        auto rows = context->fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::forward("capturedAt")));
        QVERIFY(rows);
        (*rows)[3]->setCapturedAt(Date{-1}); // moves to the front
        (*rows)[1]->setCapsuleID(capsule);
        context->remove((*rows)[0]);
        auto *pending = new Screenshot(fileUrl(QStringLiteral("new.png")), Date{15});
        context->insert(pending);
        // After the pending changes, the sorted order is row 3 (-1), row 1 (10), pending (15) and
        // row 2 (20); removed row 0 drops out. A limit of 3 takes the first three, and offset 2
        // with limit 2 gives pending and row 2.
        auto page = context->fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::forward("capturedAt")).withLimit(3));
        QVERIFY(page);
        QCOMPARE(*page, (QList<Screenshot *>{(*rows)[3], (*rows)[1], pending}));
        page = context->fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::forward("capturedAt")).withLimit(2).withOffset(2));
        QVERIFY(page);
        QCOMPARE(*page, (QList<Screenshot *>{pending, (*rows)[2]}));
        // Four live objects with one skipped gives 3.
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor().withOffset(1).withLimit(10)), 3);
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor(Field("capsuleID") == capsule)), 1);
        // Rows 3 and 2 and the pending shot have no capsule; only row 1 has one.
        QCOMPARE(context->fetchCount<Screenshot>(FetchDescriptor(Field("capsuleID").isNull())), 3);
    }

    void deletingAScreenshotLeavesItsBucketAndDeletingABucketNullsTheReference()
    {
        auto *bucket = new Bucket(QUuid::createUuid(), QStringLiteral("Work"), std::nullopt, Date{5});
        auto *shot = new Screenshot(fileUrl(QStringLiteral("a.png")), Date{1});
        auto *other = new Screenshot(fileUrl(QStringLiteral("b.png")), Date{2});
        shot->setBucket(bucket); // a bucket never inserted goes in with the row
        other->setBucket(bucket);
        context->insert(shot);
        context->insert(other);
        QVERIFY2(context->save(), qPrintable(context->lastError()));
        QCOMPARE(bucket->modelContext(), context);
        QCOMPARE(shot->bucket(), bucket);

        context->remove(shot);
        QVERIFY(context->save());
        QVERIFY(shot->isDeleted());
        QCOMPARE(context->fetchCount<Bucket>(), 1);
        QCOMPARE(context->fetchCount<Screenshot>(), 1);

        // Another store on the file resolves the reference to its own bucket object.
        {
            // A second store on the same file while the first stays open.
            auto second = openStore(path());
            auto rows = second->mainContext().fetch<Screenshot>();
            QVERIFY(rows && rows->size() == 1);
            QVERIFY(rows->first()->bucket());
            QCOMPARE(rows->first()->bucket()->name(), QStringLiteral("Work"));
        }

        QSignalSpy spy(other, &Screenshot::bucketChanged);
        // Removing the bucket sets the row's reference to NULL. The loaded object's reference is
        // cleared too, with one bucketChanged.
        context->remove(bucket);
        QVERIFY(context->save());
        QVERIFY(!other->bucket());
        QCOMPARE(spy.count(), 1);
        QSqlQuery q(store->database());
        QVERIFY(q.exec("SELECT bucket FROM Screenshot") && q.next());
        QVERIFY(q.value(0).isNull());
        QCOMPARE(context->fetchCount<Screenshot>(), 1);
    }

    void didSaveReportsWhatChanged()
    {
        Screenshot *a = addSaved(QStringLiteral("a.png"), 1);
        Screenshot *b = addSaved(QStringLiteral("b.png"), 2);
        QSignalSpy spy(context, &ModelContext::didSave);
        // A save with nothing pending still succeeds.
        QVERIFY(context->save()); // nothing pending: no signal
        QCOMPARE(spy.count(), 0);
        a->setOcrText(QStringLiteral("hello"));
        context->remove(b);
        auto *c = new Screenshot(fileUrl(QStringLiteral("c.png")), Date{3});
        context->insert(c);
        QVERIFY(context->save());
        QCOMPARE(spy.count(), 1);
        // The signal's first argument carries the changed objects, split into inserted, updated
        // and deleted.
        const auto changes = spy.first().first().value<ModelContext::Changes>();
        QCOMPARE(changes.inserted, (QList<PersistentModel *>{c}));
        QCOMPARE(changes.updated, (QList<PersistentModel *>{a}));
        QCOMPARE(changes.deleted, (QList<PersistentModel *>{b}));
    }

    void autosaveWritesPendingChangesSoon()
    {
        context->setAutosaveEnabled(true);
        auto *s = new Screenshot(fileUrl(QStringLiteral("a.png")), Date{1});
        context->insert(s);
        // QTRY waits, up to five seconds by default, for autosave to clear the pending insert.
        QTRY_VERIFY(!context->hasChanges());
        // A saved object has a positive persistent key.
        QVERIFY(s->persistentId() > 0);
    }

    void secondProcessSeesSavedRows()
    {
        addSaved(QStringLiteral("a.png"), 1);
        addSaved(QStringLiteral("b.png"), 2);
        // This process keeps its connection open and the WAL unmerged.
        QProcess reader;
        // Runs this binary's main() with --count-screenshots, which prints the row count and exits
        // 0.
        reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--count-screenshots"), path()});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(reader.readAllStandardOutput().trimmed(), QByteArray("2"));

        // And this one sees what the other process writes.
        reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--add-screenshot"), path()});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        // The child's insert is visible to this store's next count without reopening.
        QCOMPARE(context->fetchCount<Screenshot>(), 3);
    }

    // Reads off the GUI thread see what was saved, keep one connection per
    // lane, cannot write, and a lane busy with a long pass does not hold up
    // the other.
    void readerLanesSeeSavedRowsAndCannotWrite()
    {
        addSaved(QStringLiteral("a.png"), 1);
        LibraryReader &reader = context->reader();
        // Counts rows on the given connection, or returns -1 when the query fails.
        auto count = [](QSqlDatabase &db) {
            QSqlQuery q(db);
            return q.exec(QStringLiteral(R"(SELECT COUNT(*) FROM "Screenshot")")) && q.next() ? q.value(0).toInt() : -1;
        };
        // Records the thread and connection name a read ran on.
        auto where = [](QSqlDatabase &db) { return std::make_pair(QThread::currentThread(), db.connectionName()); };
        // The interactive lane sees the first saved row, and the background lane also sees the row
        // saved after it.
        QCOMPARE(reader.read(LibraryReader::Lane::Interactive, count).result(), 1);
        addSaved(QStringLiteral("b.png"), 2);
        QCOMPARE(reader.read(LibraryReader::Lane::Background, count).result(), 2);

        const auto first = reader.read(LibraryReader::Lane::Interactive, where).result();
        QVERIFY(first.first != QThread::currentThread());
        // Repeated reads on one lane run on the same thread and connection, and still do after the
        // reader goes idle.
        QCOMPARE(reader.read(LibraryReader::Lane::Interactive, where).result(), first);
        reader.waitForIdle();
        QCOMPARE(reader.read(LibraryReader::Lane::Interactive, where).result(), first);

        // Tries to delete every row through a reader connection. It returns the error text, which
        // must be non-empty, and the count below shows the rows are still there.
        const QString written =
            reader
                .read(LibraryReader::Lane::Interactive,
                      [](QSqlDatabase &db) {
                          QSqlQuery q(db);
                          return q.exec(QStringLiteral(R"(DELETE FROM "Screenshot")")) ? QString() : q.lastError().text();
                      })
                .result();
        QVERIFY2(!written.isEmpty(), "a reader deleted rows");
        QCOMPARE(context->fetchCount<Screenshot>(), 2);

        QSemaphore started, release;
        // The background pass signals started, then blocks until release. The interactive read
        // must finish while it is blocked, and the pass then counts normally.
        QFuture<int> longPass = reader.read(LibraryReader::Lane::Background, [&](QSqlDatabase &db) {
            started.release();
            release.acquire();
            return count(db);
        });
        started.acquire();
        QCOMPARE(reader.read(LibraryReader::Lane::Interactive, count).result(), 2);
        release.release();
        QCOMPARE(longPass.result(), 2);
    }

    // A library file that is not there yet gives a closed connection, and the
    // next read opens it once it is.
    void readerOpensTheFileOnceItIsThere()
    {
        const QString later = env->dataDir() + QStringLiteral("/later.sqlite");
        LibraryReader reader(later);
        auto isOpen = [](QSqlDatabase &db) { return db.isOpen(); };
        // The file does not exist yet, so the connection is closed.
        QVERIFY(!reader.read(LibraryReader::Lane::Interactive, isOpen).result());
        auto other = openStore(later);
        QVERIFY(other->isOpen());
        // Once another store has created the file, the same reader opens it on the next read.
        QVERIFY(reader.read(LibraryReader::Lane::Interactive, isOpen).result());
    }

    // A pass over every row sees the quit's stop while it runs and gives
    // up, so the quit does not wait for its end; no other thread sees it.
    void aReadUnderWaySeesTheStop()
    {
        LibraryReader reader(path());
        std::atomic<bool> begun = false;
        std::atomic<bool> giveUp = false;
        // Spins until LibraryReader::stopping() turns true inside this pass, or the test gives up,
        // and returns what stopping() says.
        QFuture<bool> pass = reader.read(LibraryReader::Lane::Background, [&](QSqlDatabase &) {
            begun = true;
            while (!LibraryReader::stopping() && !giveUp)
                QThread::yieldCurrentThread();
            return LibraryReader::stopping();
        });
        QTRY_VERIFY(begun);
        // stop() is called from another thread, so this thread stays free to poll the pass.
        std::thread stopping([&reader] { reader.stop(); });
        const bool ended = QTest::qWaitFor([&pass] { return pass.isFinished(); });
        // After the wait, giveUp lets the pass end if it never saw the stop; pass.result() then
        // fails below.
        giveUp = true; // a pass that never sees the stop is let go, and fails below
        stopping.join();
        QVERIFY(ended);
        QVERIFY(pass.result());
        QVERIFY(!LibraryReader::stopping());
    }

    void embeddingBytes_data()
    {
        QTest::addColumn<QList<float>>("vector");
        QTest::addColumn<QByteArray>("bytes");
        // Each float is four little-endian bytes; -2.0 is 000000C0 and an empty vector is no
        // bytes.
        QTest::newRow("one") << QList<float>{1.0f} << QByteArray::fromHex("0000803F");
        QTest::newRow("two") << QList<float>{1.0f, 0.5f} << QByteArray::fromHex("0000803F0000003F");
        QTest::newRow("empty") << QList<float>{} << QByteArray();
        QTest::newRow("negative") << QList<float>{-2.0f} << QByteArray::fromHex("000000C0");
    }
    void embeddingBytes()
    {
        QFETCH(QList<float>, vector);
        QFETCH(QByteArray, bytes);
        Screenshot s(fileUrl(QStringLiteral("a.png")), Date{});
        QSignalSpy spy(&s, &Screenshot::embeddingDataChanged);
        // Raw bytes first and then the vector: both assignments change the value, so the spy sees
        // two signals.
        s.setEmbeddingData(QByteArray("x"));
        s.setEmbedding(vector);
        QCOMPARE(s.embeddingData(), bytes);
        QCOMPARE(spy.count(), 2); // one change per assignment
        QCOMPARE(s.embedding(), vector);
    }

    void embeddingIgnoresATrailingPartialElement_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<float>>("vector");
        // Seven bytes hold one whole float and three left over, which are dropped. Three bytes
        // alone give no float.
        QTest::newRow("7 bytes") << QByteArray::fromHex("0000803F000000") << QList<float>{1.0f};
        QTest::newRow("3 bytes") << QByteArray::fromHex("000080") << QList<float>{};
    }
    void embeddingIgnoresATrailingPartialElement()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<float>, vector);
        QCOMPARE(Screenshot::decodeEmbedding(bytes), vector);
    }

    void usageLogKeepsItsScreenshotIdAfterTheScreenshotGoes()
    {
        Screenshot *shot = addSaved(QStringLiteral("a.png"), 1);
        const QUuid shotId = shot->id();
        // The routing log names the shot by id. Removing the shot in the same save must leave that
        // id in place.
        auto *routing = new UsageLog(QStringLiteral("routing"), QStringLiteral("claude-haiku-4-5"), 1000, 200, shot->id());
        auto *composer = new UsageLog(QStringLiteral("composer"), QStringLiteral("claude-sonnet-4"), 5, 6, std::nullopt);
        context->insert(routing);
        context->insert(composer);
        context->remove(shot);
        QVERIFY(context->save());
        store.reset();
        store = openStore(path());
        // Sorted by kind, composer before routing.
        auto rows = store->mainContext().fetch<UsageLog>(FetchDescriptor().sortedBy(SortDescriptor::forward("kind")));
        QVERIFY(rows && rows->size() == 2);
        QCOMPARE(rows->at(0)->kind(), QStringLiteral("composer"));
        QVERIFY(!rows->at(0)->screenshotID());
        QCOMPARE(rows->at(1)->screenshotID(), std::optional<QUuid>(shotId));
        QCOMPARE(rows->at(1)->inputTokens(), 1000);
        QCOMPARE(rows->at(1)->model(), QStringLiteral("claude-haiku-4-5"));
    }
};

// The test binary doubles as the "other process" of the WAL test.
int main(int argc, char **argv)
{
    // Exactly two arguments, the first being one of the two flags, run the child process; anything
    // else runs the tests.
    if (argc == 3 && (qstrcmp(argv[1], "--count-screenshots") == 0 || qstrcmp(argv[1], "--add-screenshot") == 0)) {
        QCoreApplication app(argc, argv);
        LibraryStore store(QString::fromLocal8Bit(argv[2]), Library::schema());
        // Exit 2 when the file cannot be opened, 3 when the save or count fails.
        if (!store.open())
            return 2;
        if (qstrcmp(argv[1], "--add-screenshot") == 0) {
            store.mainContext().insert(new Screenshot(QUrl::fromLocalFile(QStringLiteral("/other.png")), Date{9}));
            return store.mainContext().save() ? 0 : 3;
        }
        // An empty result means the count failed.
        const auto n = store.mainContext().fetchCount<Screenshot>();
        if (!n)
            return 3;
        printf("%d\n", *n);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLibraryStore t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_LibraryStore.moc"
