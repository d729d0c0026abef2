#pragma once

#include "analysis/Embeddings.h"
#include "library/LibraryQuery.h"
#include "library/SidebarSelection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace brisolt {

class LibrarySearchWorker;
class ModelContext;

// The library's search, off the GUI thread. It ranks the screenshots of a
// sidebar selection for a search text the way LibrarySearch does (substring
// matches in the stored text and tags plus the similarity of the stored
// embedding to the query's, the same cut and order), over an index of its
// own: the searched text through the store's trigram index, the embeddings as
// one compact matrix in memory. The index is built on first use and follows
// every save of the given context.
//
// Only the latest request counts: a newer search cancels an older one, whose
// results are never delivered.
class LibrarySearchService : public QObject {
    Q_OBJECT

public:
    using Embedder = std::function<EmbeddingVector(const QString &)>;

    // Reads the library file at `databasePath` through a connection of its
    // own. Queries are embedded with sentenceEmbedding() unless another
    // embedder is given; it is called on the worker thread.
    LibrarySearchService(QString databasePath, ModelContext *context, Embedder embedder = {}, QObject *parent = nullptr);
    ~LibrarySearchService() override;

    // The program's, over Library::store().
    static LibrarySearchService &shared();

    // Starts a search of the screenshots that `filter` selects (pass
    // SidebarSelection::all() for the whole library); the inbox holds the
    // shots filed in none of the `existing` capsules and folders. The ids come back
    // through finished() with the returned ticket: the matches best first, or
    // for a blank text every selected screenshot, newest first.
    quint64 search(const QString &text, const SidebarSelection &filter, const LibraryQuery::Places &existing);
    // The same, awaited: the ids, or nothing when a newer search (or cancel())
    // superseded this one or the service went away.
    QCoro::Task<std::optional<QList<QUuid>>> ranked(QString text, SidebarSelection filter, LibraryQuery::Places existing);
    // Drops the search in progress; its results are not delivered.
    void cancel();
    // How many shots search() would find, counted beside the searches: it
    // neither replaces the search in progress nor is replaced by a newer one.
    // The figure comes through matchesCounted() with the returned ticket.
    quint64 countMatches(const QString &text, const SidebarSelection &filter, const LibraryQuery::Places &existing);
    // Builds the index now, so the first keystroke does not wait for it.
    void prepare();
    // At quit: a build under way ends between two rows, unfinished, none
    // starts after, and the search in progress is dropped.
    void stop();

    // Blocks until every request posted so far has run (tests and benchmarks).
    void waitForIdle();
    // What the index holds in the process's memory, in bytes; blocks like waitForIdle().
    qsizetype indexBytes();
    // What it keeps in a file on disk instead, in bytes; blocks the same way.
    qsizetype indexSpilledBytes();

Q_SIGNALS:
    void finished(quint64 ticket, const QList<QUuid> &ids);
    // A search that a newer one (or cancel()) replaced; it delivers nothing.
    void superseded(quint64 ticket);
    // Every search ends with this once, delivered or not.
    void settled(quint64 ticket, bool delivered, const QList<QUuid> &ids);
    void matchesCounted(quint64 ticket, int count);

private:
    void deliver(quint64 ticket, const QList<QUuid> &ids, bool completed);

    QThread m_thread;
    LibrarySearchWorker *m_worker = nullptr;
    std::shared_ptr<std::atomic<quint64>> m_latest;
    std::shared_ptr<std::atomic<bool>> m_stopping;
    quint64 m_nextTicket = 0;
};

} // namespace brisolt
