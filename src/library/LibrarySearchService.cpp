/*
 * Runs library search on a thread of its own: the service owns a worker that holds a query-only
 * connection, a LibrarySearchIndex built on demand and the query embedder, and reaches it only
 * through invokeMethod calls queued to that thread. Each request gets a ticket from m_nextTicket,
 * and the newest one is stored in the shared atomic m_latest; a search running on the worker sees
 * itself cancelled once a later search, cancel or stop moves that value. Results come back queued
 * and are reported as finished or superseded, then settled. Saves of screenshots in the model
 * context become removals, placements or re-reads on the worker.
 */
#include "library/LibrarySearchService.h"

#include "app/Library.h"
#include "app/Log.h"
#include "app/Screenshot.h"
#include "library/LibrarySearchIndex.h"
#include "platform/HeapRelease.h"
#include "platform/LibraryReader.h"
#include "platform/ModelContext.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#ifdef __GLIBC__
#endif

namespace brisolt {

// Lives on the service's thread: the connection, the index and the query embedder.
class LibrarySearchWorker : public QObject {
public:
    // The connection name carries the worker's address in hex, so two live workers never share
    // one. m_stopped wraps the shared quit flag so that builds can ask it between rows.
    LibrarySearchWorker(QString path, LibrarySearchService::Embedder embedder, std::shared_ptr<const std::atomic<bool>> stopping)
        : m_path(std::move(path))
        , m_embedder(std::move(embedder))
        , m_connection(QStringLiteral("brisolt-search-%1").arg(quintptr(this), 0, 16))
        , m_stopped([stopping = std::move(stopping)] { return stopping->load(std::memory_order_relaxed); })
    {
    }

    // The destructor reads this after the thread has ended, so it can remove the name once the
    // worker is deleted.
    QString connectionName() const { return m_connection; }

    void close()
    {
        // The index goes first, since it reads through this connection.
        m_index.reset();
        // A worker whose index was never opened has no registered name and skips the close; the
        // false argument stops database() from opening the connection only to close it.
        if (QSqlDatabase::contains(m_connection))
            QSqlDatabase::database(m_connection, false).close();
    }

    // Nothing is done when a built index exists and the asked length is 0 or equal to its own.
    // Otherwise the connection is opened once and the index is built again. For example, an index
    // built with 384 components and asked for 512 is rebuilt with 512, while a request for 0 keeps
    // 384.
    bool ensureIndex(int dimensions)
    {
        if (m_index && m_index->isBuilt() && (dimensions <= 0 || dimensions == m_index->dimensions()))
            return true;
        if (!m_index) {
            // Its own connection on its own thread, beside the library reader's
            // lanes: the index it builds is held here between searches, and a
            // build takes seconds that counts should not wait behind.
            QSqlDatabase db = LibraryReader::open(m_path, m_connection, LibraryReader::Access::QueryOnly);
            if (!db.isOpen()) {
                Log::error(Log::library(), QStringLiteral("search index open failed error=%1").arg(db.lastError().text()));
                return false;
            }
            // The index holds this connection until close() or a later rebuild.
            m_index = std::make_unique<LibrarySearchIndex>(db);
        }
        Log::info(Log::library(), QStringLiteral("search index build started"));
        QElapsedTimer took;
        took.start();
        // A length of 0 or less falls back to the index's current one, so the rebuild keeps it.
        if (!m_index->build(dimensions > 0 ? dimensions : m_index->dimensions(), m_stopped)) {
            if (m_stopped())
                Log::info(Log::library(), QStringLiteral("search index build stopped"));
            else
                Log::error(Log::library(), QStringLiteral("search index build failed"));
            // A failed or stopped build leaves the index unbuilt, so the next call tries again.
            return false;
        }
        Log::info(Log::library(), QStringLiteral("search index built rows=%1 ms=%2").arg(m_index->size()).arg(took.elapsed()));
        // Reading every row left this thread's heap full of freed texts; give that memory back.
        releaseFreeHeap();
        return true;
    }

    qsizetype indexBytes() const { return m_index ? m_index->memoryBytes() : 0; }
    qsizetype indexSpilledBytes() const { return m_index ? m_index->spilledBytes() : 0; }

    // Builds ahead of the first query, with the embedder's probed length. It does nothing once the
    // index is built.
    void prepare()
    {
        if (!m_index || !m_index->isBuilt())
            ensureIndex(probeDimensions());
    }

    // Removed ids are dropped before the keys are read again. If that re-read fails, the whole
    // index is rebuilt with the same length.
    void refresh(const QList<qint64> &keys, const QList<QUuid> &removed)
    {
        if (!m_index || !m_index->isBuilt())
            return; // the build reads everything anyway
        m_index->remove(removed);
        if (!m_index->refresh(keys))
            m_index->build(m_index->dimensions(), m_stopped);
    }

    void removeKeys(const QList<qint64> &keys)
    {
        // An unbuilt index is skipped: its build will read the current rows anyway.
        if (m_index && m_index->isBuilt() && !keys.isEmpty())
            m_index->removeKeys(keys);
    }

    void place(const QList<qint64> &keys, const LibrarySearchIndex::Placement &placement)
    {
        if (m_index && m_index->isBuilt() && !keys.isEmpty())
            m_index->place(keys, placement);
    }

    // The fast path ranks while the query is embedded lazily. It returns as is when cancelled,
    // when no vector came back, or when the vector's length matches the index. Otherwise, and for
    // a blank text, the slow path embeds (cached), builds for that length and ranks again. A build
    // that fails gives an empty list rather than nothing, so the caller sees a finished search
    // with no hits.
    std::optional<QList<QUuid>> run(const QString &text, const SidebarSelection &filter, const LibraryQuery::Places &existing,
                                    const std::function<bool()> &cancelled)
    {
        const QString trimmed = text.trimmed();
        if (m_index && m_index->isBuilt() && !trimmed.isEmpty()) {
            // The query is embedded while the index looks for its words.
            EmbeddingVector query;
            auto ids = m_index->rank(
                text,
                [&] {
                    query = embed(trimmed);
                    return query;
                },
                filter, existing, cancelled);
            // A query of another length than the index holds has it built anew, below.
            if (!ids || query.empty() || int(query.size()) == m_index->dimensions())
                return ids;
        }
        // For a repeated text the cache returns the vector the fast path just made, without
        // calling the embedder again.
        const EmbeddingVector query = trimmed.isEmpty() ? EmbeddingVector() : embed(trimmed);
        if (cancelled())
            return std::nullopt;
        // A blank text builds with the probed length and ranks every selected row newest first.
        if (!ensureIndex(query.empty() ? probeDimensions() : int(query.size())))
            return QList<QUuid>();
        return m_index->rank(text, query, filter, existing, cancelled);
    }

private:
    // The last text's embedding is kept: the search report and a save's
    // fresh look ask for the same text again.
    EmbeddingVector embed(const QString &trimmed)
    {
        // The known flag tells a cached empty text from the empty default. For example, "cat"
        // asked twice calls the embedder once.
        if (m_embedded.text != trimmed || !m_embedded.known)
            m_embedded = {trimmed, m_embedder(trimmed), true};
        return m_embedded.vector;
    }

    // The length the embedder gives, for building before any query arrives.
    int probeDimensions()
    {
        // The probe runs once with a fixed word; -1 means it has not run yet.
        if (m_probed < 0)
            m_probed = int(m_embedder(QStringLiteral("screenshot")).size());
        return m_probed;
    }

    QString m_path;
    LibrarySearchService::Embedder m_embedder;
    QString m_connection;
    std::function<bool()> m_stopped; // the program quits
    std::unique_ptr<LibrarySearchIndex> m_index;
    int m_probed = -1;
    struct {
        QString text;
        EmbeddingVector vector;
        bool known = false;
    } m_embedded;
};

namespace {

// Rows written by key: the deleted go, and rows only filed elsewhere take
// their new place without being read again (a bulk move reads no text).
void followKeyed(LibrarySearchWorker *worker, const ModelContext::Changes::Keyed &keyed)
{
    // A write of only these fields needs no text re-read. AnalysisFailureField has no Placement
    // field, so a write of only that field leaves each row where it is.
    static const QSet<int> placement{Screenshot::CapsuleIDField, Screenshot::FolderIDField, Screenshot::GroupNameField,
                                     Screenshot::ItemNameField, Screenshot::AnalysisFailureField};
    const QList<qint64> deleted = keyed.deleted;
    const QList<qint64> updated = keyed.updated;
    const QHash<int, QVariant> values = keyed.values;
    // With no values at all, all_of is true, so such a write is placement-only too, with every
    // field left unset.
    const bool placedOnly = std::all_of(values.keyBegin(), values.keyEnd(), [](int f) { return placement.contains(f); });
    // Only the fields written: un-filing a capsule's shots leaves their folder.
    LibrarySearchIndex::Placement placed;
    if (values.contains(Screenshot::CapsuleIDField))
        placed.capsule = values.value(Screenshot::CapsuleIDField).toUuid();
    if (values.contains(Screenshot::FolderIDField))
        placed.folder = values.value(Screenshot::FolderIDField).toUuid();
    if (values.contains(Screenshot::GroupNameField))
        placed.group = values.value(Screenshot::GroupNameField).toString();
    if (values.contains(Screenshot::ItemNameField))
        placed.item = values.value(Screenshot::ItemNameField).toString();
    // The index is touched only on the worker's thread. Deleted keys go before the updated rows
    // are placed or re-read.
    QMetaObject::invokeMethod(
        worker,
        [worker, deleted, updated, placed, placedOnly] {
            worker->removeKeys(deleted);
            if (placedOnly)
                worker->place(updated, placed);
            else
                worker->refresh(updated, {});
        },
        Qt::QueuedConnection);
}

} // namespace

LibrarySearchService::LibrarySearchService(QString databasePath, ModelContext *context, Embedder embedder, QObject *parent)
    : QObject(parent)
    , m_latest(std::make_shared<std::atomic<quint64>>(0))
    , m_stopping(std::make_shared<std::atomic<bool>>(false))
{
    m_thread.setObjectName(QStringLiteral("library search"));
    // Without a given embedder, sentenceEmbedding is used.
    m_worker = new LibrarySearchWorker(std::move(databasePath), embedder ? std::move(embedder) : Embedder(&sentenceEmbedding), m_stopping);
    m_worker->moveToThread(&m_thread);
    m_thread.start();

    if (context) {
        // Entities are compared by the address of their schema. The keys of inserted and updated
        // screenshots are re-read, and the ids of deleted ones are removed.
        connect(context, &ModelContext::didSave, this, [this](const ModelContext::Changes &changes) {
            if (!changes.touches(Screenshot::entitySchema()))
                return;
            QList<qint64> keys;
            QList<QUuid> removed;
            for (const QList<PersistentModel *> *rows : {&changes.inserted, &changes.updated}) {
                for (PersistentModel *row : *rows) {
                    if (&row->entity() == &Screenshot::entitySchema())
                        keys.append(row->persistentId());
                }
            }
            for (PersistentModel *row : changes.deleted) {
                if (&row->entity() == &Screenshot::entitySchema())
                    removed.append(static_cast<Screenshot *>(row)->id());
            }
            LibrarySearchWorker *worker = m_worker;
            // Keyed writes are queued before this save's row changes, so the worker handles them
            // in that order.
            if (changes.keyed.entity == &Screenshot::entitySchema())
                followKeyed(worker, changes.keyed);
            if (!keys.isEmpty() || !removed.isEmpty())
                QMetaObject::invokeMethod(
                    worker, [worker, keys, removed] { worker->refresh(keys, removed); }, Qt::QueuedConnection);
        });
    }
}

LibrarySearchService::~LibrarySearchService()
{
    // Stopping first lets a build or search that is under way return early, so the blocking close
    // below is not stuck behind it.
    stop();
    // The connection is closed on the thread that opened it, then its name is given back.
    LibrarySearchWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    const QString connection = worker->connectionName();
    delete worker;
    // The name is removed only after the worker and its index are gone, so no handle to the
    // connection is left.
    QSqlDatabase::removeDatabase(connection);
}

LibrarySearchService &LibrarySearchService::shared()
{
    // Made once, parented to the application, so it lives until the application object is
    // destroyed.
    static LibrarySearchService *service = [] {
        auto *made = new LibrarySearchService(Library::store().filePath(), &Library::context(), {}, QCoreApplication::instance());
        // Left as the event loop is: the library is saved and closed next,
        // and a build under way only holds that up.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, made, &LibrarySearchService::stop);
        return made;
    }();
    return *service;
}

void LibrarySearchService::stop()
{
    m_stopping->store(true, std::memory_order_relaxed);
    // The stop flag is never cleared, so any later build stops at once; the new ticket cancels the
    // running search.
    m_latest->store(++m_nextTicket); // stops a search in progress
}

quint64 LibrarySearchService::search(const QString &text, const SidebarSelection &filter, const LibraryQuery::Places &existing)
{
    const quint64 ticket = ++m_nextTicket;
    m_latest->store(ticket);
    LibrarySearchWorker *worker = m_worker;
    const auto latest = m_latest;
    QPointer<LibrarySearchService> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, latest, ticket, text, filter, existing, self] {
            // Cancelled once any newer ticket has been stored.
            auto cancelled = [latest, ticket] { return latest->load() != ticket; };
            std::optional<QList<QUuid>> ids;
            // A search already superseded before the worker reaches it is not run.
            if (!cancelled())
                ids = worker->run(text, filter, existing, cancelled);
            // Queued to the service's thread; dropped there if it is gone.
            QMetaObject::invokeMethod(
                self.data(),
                [self, ticket, ids] {
                    // A search that is no longer the latest hands on an empty list; deliver
                    // decides what to report.
                    if (self)
                        self->deliver(ticket, ids && self->m_latest->load() == ticket ? *ids : QList<QUuid>{}, ids.has_value());
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return ticket;
}

void LibrarySearchService::deliver(quint64 ticket, const QList<QUuid> &ids, bool completed)
{
    // For example, search 5 then search 6: when 5 finishes, m_latest holds 6, so superseded(5) and
    // settled(5, false) are emitted. settled is always emitted.
    const bool current = completed && ticket == m_latest->load();
    if (current)
        Q_EMIT finished(ticket, ids);
    else
        Q_EMIT superseded(ticket);
    Q_EMIT settled(ticket, current, ids);
}

// Waits for the settled signal with its own ticket and skips the others. It gives nothing when the
// search was superseded or the service was destroyed.
QCoro::Task<std::optional<QList<QUuid>>> LibrarySearchService::ranked(QString text, SidebarSelection filter, LibraryQuery::Places existing)
{
    const quint64 ticket = search(text, filter, existing);
    QPointer<LibrarySearchService> self(this);
    while (self) {
        const auto [settledTicket, delivered, ids] = co_await qCoro(this, &LibrarySearchService::settled);
        if (settledTicket != ticket)
            continue;
        if (!delivered)
            co_return std::nullopt;
        co_return ids;
    }
    co_return std::nullopt;
}

quint64 LibrarySearchService::countMatches(const QString &text, const SidebarSelection &filter, const LibraryQuery::Places &existing)
{
    // The ticket is not stored in m_latest, so counting cancels no running search, and its own run
    // is never cancelled.
    const quint64 ticket = ++m_nextTicket;
    LibrarySearchWorker *worker = m_worker;
    QPointer<LibrarySearchService> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, ticket, text, filter, existing, self] {
            const auto ids = worker->run(text, filter, existing, [] { return false; });
            // A run that gives nothing counts as 0.
            const int count = ids ? int(ids->size()) : 0;
            QMetaObject::invokeMethod(
                self.data(),
                [self, ticket, count] {
                    if (self)
                        Q_EMIT self->matchesCounted(ticket, count);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return ticket;
}

void LibrarySearchService::cancel()
{
    // The running search ends up reported as superseded.
    m_latest->store(++m_nextTicket);
}

void LibrarySearchService::prepare()
{
    LibrarySearchWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->prepare(); }, Qt::QueuedConnection);
}

void LibrarySearchService::waitForIdle()
{
    // Returns once every job queued earlier has run on the worker; the posted events then deliver
    // the results that those jobs queued back.
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
}

} // namespace brisolt

namespace brisolt {

qsizetype LibrarySearchService::indexBytes()
{
    qsizetype bytes = 0;
    LibrarySearchWorker *worker = m_worker;
    // Blocking, so the index is read on its own thread, and bytes stays alive for the lambda that
    // writes it.
    QMetaObject::invokeMethod(
        worker, [worker, &bytes] { bytes = worker->indexBytes(); }, Qt::BlockingQueuedConnection);
    return bytes;
}

qsizetype LibrarySearchService::indexSpilledBytes()
{
    qsizetype bytes = 0;
    LibrarySearchWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, &bytes] { bytes = worker->indexSpilledBytes(); }, Qt::BlockingQueuedConnection);
    return bytes;
}

} // namespace brisolt
