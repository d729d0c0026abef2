#pragma once

#include "platform/FetchDescriptor.h"
#include "platform/PersistentModel.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QSqlError;

namespace brisolt {
class LibraryReader;
}

// The one context of the library store, shared by every window of the process
// and used on the GUI thread only. It keeps one object per stored row (fetching
// the same row twice gives the same pointer), collects inserts, deletes and
// changed properties, and writes them in one transaction on save().
//
//   ModelContext &context = Library::context();
//
//   // fetch: newest first, one page of 50, filtered with bound values
//   auto page = context.fetch<Screenshot>(FetchDescriptor(Field("capsuleID") == capsuleId)
//                                              .sortedBy(SortDescriptor::reverse("capturedAt"))
//                                              .withLimit(50).withOffset(100));
//   if (!page) { Log::error(..., context.lastError()); return; }
//   for (Screenshot *shot : *page) ...
//   int inbox = context.fetchCount<Screenshot>(FetchDescriptor(Field("capsuleID").isNull()
//                                                               && Field("folderID").isNull())).value_or(0);
//
//   // insert and save
//   auto *shot = new Screenshot(url, Date::now());   // the context takes ownership on insert
//   context.insert(shot);
//   if (!context.save()) {                           // one transaction; nothing half-written
//       Log::error(Log::pipeline(), QStringLiteral("save failed shot=%1 error=%2")
//                                       .arg(uuidString(shot->id()), context.lastError()));
//       context.rollback();                          // drops the insert, restores changed rows
//   }
//
//   // change, delete
//   shot->setFolderID(folderId);                    // a pending change until save()
//   context.remove(other);                          // deleted from disk at save()
//   context.save();
//
//   // look-ups by id and by state
//   Screenshot *same = context.find<Screenshot>(id);
//   auto unfinished = context.fetch<Screenshot>(FetchDescriptor(Field("routingTargetCapsuleID").isNotNull()));
//
//   // a live list for a view: follows every save without a model reset
//   auto *grid = new LiveQueryModel(&context, FetchDescriptor::of<Screenshot>()
//                                                  .sortedBy(SortDescriptor::reverse("capturedAt")), this);
//
// Rows inserted or fetched belong to the context: never delete them yourself.
// They stay valid objects for the life of the context, also after their delete
// is saved (isDeleted() is then true), so a pointer held across a co_await never
// dangles; re-read by id when the row may have gone. Fetches see unsaved
// inserts, changes and deletes of this context. didSave() fires after each
// successful save, which is what LiveQueryModel follows.
namespace brisolt {

class ModelContext : public QObject {
    Q_OBJECT

public:
    struct Changes {
        QList<PersistentModel *> inserted;
        QList<PersistentModel *> updated;
        QList<PersistentModel *> deleted;
        // The values on disk before this save of each updated and deleted row,
        // so a follower can take back what a row counted for (field order).
        QHash<const PersistentModel *, QVariantList> before;
        // Rows written by key (updateKeys, removeKeys) without being read in:
        // their keys (ascending), the values the updated ones now all have,
        // and how many of them stood at each combination of the tallied
        // fields before the write (field order; the other fields are null),
        // so a count can follow without looking at each row.
        struct Keyed {
            const EntitySchema *entity = nullptr;
            QList<qint64> updated;
            QList<qint64> deleted;
            QHash<int, QVariant> values;
            QList<std::pair<QVariantList, qsizetype>> tally;
            bool isEmpty() const { return updated.isEmpty() && deleted.isEmpty(); }
            bool contains(qint64 key) const;
            // A later write of the same kind, told with this one.
            void merge(const Keyed &later);
        };
        Keyed keyed;
        bool touches(const EntitySchema &entity) const;
    };

    // What a write by key did: the rows it found and wrote, and why it stopped.
    struct KeyedResult {
        bool ok = true;
        int written = 0;
        QString error;
    };
    // Runs on the writer's thread once a chunk's deletes are written and
    // before they are committed, with the reported values of its rows.
    using ChunkHook = std::function<void(const QList<QVariantList> &before)>;
    // Rows per statement and per commit: small enough that a commit holds
    // the write lock for a few milliseconds.
    static constexpr int keyChunk = 500;

    // The database must stay open for the life of the context.
    explicit ModelContext(QSqlDatabase database, QObject *parent = nullptr);
    ~ModelContext() override;

    // Adds a new row; the context takes ownership. A row of another context is
    // refused (false); inserting a row of this context again does nothing.
    bool insert(PersistentModel *row);
    // Deletes the row at the next save; an unsaved insert is simply dropped.
    // (`delete` is a C++ keyword.)
    void remove(PersistentModel *row);
    // Writes every pending change in one transaction. On failure nothing is
    // written, the pending changes stay as they were and lastError() says why;
    // callers then usually rollback().
    bool save();
    // The same, with `beforeCommit` run once every change is written but not
    // yet committed: for work that must happen before the changes last, such
    // as removing the files of deleted rows, so that a save cut short (a
    // failed commit, the process killed) leaves rows without their files,
    // never files without their rows. Not run when a change cannot be written.
    bool save(const std::function<void()> &beforeCommit);
    // Drops pending inserts, puts changed rows back to their saved values and
    // undoes pending deletes.
    void rollback();
    bool hasChanges() const;

    std::optional<QList<PersistentModel *>> fetch(const FetchDescriptor &descriptor);
    std::optional<int> fetchCount(const FetchDescriptor &descriptor);

    template<class T>
    std::optional<QList<T *>> fetch(FetchDescriptor descriptor = {})
    {
        descriptor.entity = &T::entitySchema();
        auto rows = fetch(descriptor);
        if (!rows)
            return std::nullopt;
        QList<T *> typed;
        typed.reserve(rows->size());
        for (PersistentModel *r : *rows)
            typed.append(static_cast<T *>(r));
        return typed;
    }
    template<class T>
    std::optional<int> fetchCount(FetchDescriptor descriptor = {})
    {
        descriptor.entity = &T::entitySchema();
        return fetchCount(descriptor);
    }
    // The row with this unique id, if stored or pending in this context.
    template<class T>
    T *find(const QUuid &id)
    {
        auto rows = fetch<T>(FetchDescriptor(Field(T::entitySchema().fields[T::entitySchema().uniqueField].name) == id).withLimit(1));
        return rows && !rows->isEmpty() ? rows->first() : nullptr;
    }

    // Writes to many saved rows at once, by key: set-based statements a chunk
    // of keys at a time, on a connection and thread of their own, so neither
    // the rows nor the work come onto the GUI thread. One after the other, in
    // the order asked. Keys of rows that are gone are skipped.
    //
    // Each chunk is its own transaction, so this context's saves (a new
    // screenshot) get in between chunks; a write cut short leaves whole
    // chunks written and the others untouched. updateKeys sets `values`
    // (field -> value) on every row; removeKeys deletes the rows, running
    // `beforeCommit` with each chunk's `reported` values before its commit.
    // Commits are followed by didSave() with Changes::keyed (several told as
    // one when they come faster than the GUI thread takes them); rows this
    // context holds take the new values (or become deleted) first.
    //
    // With `onlyWhere` (field -> value), updateKeys writes only the rows that
    // still hold those values when their chunk is written: a row moved
    // elsewhere since its key was read is left where it now is, and neither
    // counted nor told as written.
    QCoro::Task<KeyedResult> updateKeys(const EntitySchema &entity, QList<qint64> keys, QHash<int, QVariant> values, QList<int> tallied,
                                        QHash<int, QVariant> onlyWhere = {});
    QCoro::Task<KeyedResult> removeKeys(const EntitySchema &entity, QList<qint64> keys, QList<int> tallied, QList<int> reported,
                                        ChunkHook beforeCommit);

    // Upkeep a piece at a time on the same thread as the writes by key:
    // while the query `pending` yields a row, runs `statements` in one
    // transaction per round; stops early for a write by key asked for
    // meanwhile (the next call goes on where it stopped). Nothing is written
    // when nothing is pending. `written` is what the last statement changed
    // in all.
    struct Upkeep {
        QString pending;
        QStringList statements;
    };
    QCoro::Task<KeyedResult> repeatInRounds(Upkeep upkeep);

    // Statements with bound values, in one transaction on the same thread
    // as the writes by key, after those asked before: bookkeeping of a pass
    // that names no row (nothing is told of it). `written` is what the last
    // statement changed.
    struct Statement {
        QString sql;
        QVariantList binds;
    };
    QCoro::Task<KeyedResult> writeInOrder(QList<Statement> statements);

    // Runs on the writer's thread after each committed chunk of a write by
    // key, before the next chunk begins: lets a test act between two chunks.
    void setAfterEachChunk(std::function<void()> hook) { m_afterEachChunk = std::move(hook); }
    // At quit: the write by key or upkeep round under way ends after the
    // chunk it is writing (whole chunks written, the rest untouched, the
    // result says why it stopped), writes asked for later end at once with
    // nothing written, and the reader lanes answer what is still queued as
    // they answer when the file cannot be opened. Returns once none of
    // their threads runs. Saves of this context go on working.
    void stopThreads();
    bool threadsStopped() const { return m_threadsStopped; }
    // At quit, after the last save: every later save is refused and nothing
    // autosaves. What runs on the GUI thread while the program waits on its
    // way out (sending analytics runs the event loop) then writes nothing
    // after what was saved at quit; work done a piece at a time between
    // turns of the event loop asks isClosed() after each pause and stops.
    void close();
    bool isClosed() const { return m_closed; }
    // For such work, which holds the context weakly: closed at quit, or gone.
    static bool isGone(const QPointer<ModelContext> &context) { return !context || context->isClosed(); }

    // Saves on its own shortly after a change, when on (off by default).
    void setAutosaveEnabled(bool on);
    bool autosaveEnabled() const { return m_autosave; }

    QString lastError() const { return m_lastError; }
    // Whether the last failure was for want of space, which passes once space
    // is freed, unlike most failures.
    bool lastErrorIsStorageFull() const { return m_lastErrorIsStorageFull; }
    // For read-only queries that must not fill the identity map (a page of
    // tiles, counts); they see saved rows only.
    QSqlDatabase database() const { return m_db; }
    // Reads of the same file off the GUI thread; they too see saved rows only.
    LibraryReader &reader();

    // The order fetches use: the sort descriptors, then insertion order.
    static bool sortsBefore(const QList<SortDescriptor> &sort, const PersistentModel *a, const PersistentModel *b)
    {
        return lessThan(sort, a, b, {});
    }

    // How many saved rows of the type this context holds in memory (tests, tools).
    qsizetype heldCount(const EntitySchema &entity) const { return m_rows.value(&entity).size(); }

    // Used by rows: a saved row by its key, and notice of a changed value.
    PersistentModel *rowForKey(const EntitySchema &entity, qint64 key);
    void rowChanged(PersistentModel *row);

Q_SIGNALS:
    void didSave(const brisolt::ModelContext::Changes &changes);
    void didRollback();
    // A save is about to wait for the write lock, which another connection
    // holds (a write by key's chunk, an upkeep round): the GUI thread will
    // not answer input until it has the lock, so what holds the user's
    // pointer or keyboard lets go now. Not emitted for a save that gets the
    // lock at once. Slots must not use this context.
    void aboutToWait();

private:
    struct KeyedJob;
    struct KeyedMailbox;
    struct Halt;
    static void restBeforeCommit(const KeyedJob &job);
    std::shared_ptr<std::atomic<int>> writesWaiting() const;
    static KeyedResult runKeyed(const KeyedJob &job);
    static void writeKeyed(const KeyedJob &job, QSqlDatabase &db, KeyedResult &result);
    static void runRounds(const KeyedJob &job, QSqlDatabase &db, KeyedResult &result);
    static void writeStatements(const KeyedJob &job, QSqlDatabase &db, KeyedResult &result);
    QCoro::Task<KeyedResult> startKeyed(std::shared_ptr<KeyedJob> job);
    void applyKeyed(const Changes::Keyed &keyed);
    void forgetReferencesTo(const QHash<const EntitySchema *, QSet<qint64>> &goneKeys);
    bool hasPendingFor(const EntitySchema &entity) const;
    QVariantList excludedKeys(const EntitySchema &entity) const;
    bool loadRows(const EntitySchema &entity, const QList<qint64> &keys);
    PersistentModel *materialize(const EntitySchema &entity, qint64 key, const QVariantList &stored);
    bool beginSave();
    bool writeInsert(PersistentModel *row);
    bool writeUpdate(PersistentModel *row);
    bool writeDelete(PersistentModel *row);
    bool fail(const QString &error);
    bool fail(const QSqlError &error);
    void scheduleAutosave();
    static bool lessThan(const QList<SortDescriptor> &sort, const PersistentModel *a, const PersistentModel *b,
                         const QHash<const PersistentModel *, int> &insertOrder);

    QSqlDatabase m_db;
    QHash<const EntitySchema *, QHash<qint64, PersistentModel *>> m_rows; // identity map of saved rows
    QList<PersistentModel *> m_inserted;
    QSet<PersistentModel *> m_changed;
    QList<PersistentModel *> m_deleted;
    QString m_lastError;
    bool m_lastErrorIsStorageFull = false;
    bool m_autosave = false;
    bool m_autosavePending = false;
    class KeyedWriter;
    std::unique_ptr<KeyedWriter> m_writer;   // created at the first write by key
    std::unique_ptr<LibraryReader> m_reader; // created at the first read
    std::function<void()> m_afterEachChunk;
    bool m_threadsStopped = false;
    bool m_closed = false;
};

} // namespace brisolt

Q_DECLARE_METATYPE(brisolt::ModelContext::Changes)
