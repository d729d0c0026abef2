/*
 * Runs library reads on the reader's interactive lane and reports them on the application's thread
 * by signal. Each answer carries the ticket number its call returned, so callers can match answers
 * to requests. post is the common path: it numbers the request, hands the read to the reader and
 * queues the answer through the application object, checked against a guarded pointer. Each read
 * answers with a has-value flag and a default value when the database is closed or a query fails.
 */
#include "library/LibraryCounter.h"

#include "app/Library.h"
#include "app/Log.h"
#include "platform/LibraryReader.h"
#include "platform/ModelContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace brisolt {

namespace {

std::optional<LibraryCounter::Counts> countIn(QSqlDatabase &db, const LibraryQuery::Filter &filter, const LibraryQuery::Filter &scope)
{
    if (!db.isOpen())
        return std::nullopt;
    // One read transaction: a save landing between the counts shows in all or in none.
    if (!db.transaction())
        return std::nullopt;
    const std::optional<int> total = LibraryQuery::count(db, {});
    // An unfiltered filter reuses the total instead of counting the table a second time.
    const std::optional<int> filtered = filter.where == LibraryQuery::Filter().where ? total : LibraryQuery::count(db, filter);
    // Whether anything is there at all is a look at one row, not a count.
    std::optional<bool> scopeHasAny;
    // When the scope equals the filter, whether the scope has anything follows from the filtered
    // count: 0 rows gives false, 3 gives true, with no extra query.
    if (filtered && scope == filter)
        scopeHasAny = *filtered > 0;
    else
        scopeHasAny = LibraryQuery::any(db, scope);
    // Rolled back, not committed: the transaction only holds the reads to one view of the data.
    db.rollback();
    if (!total || !filtered || !scopeHasAny)
        return std::nullopt;
    return LibraryCounter::Counts{*total, *filtered, *scopeHasAny};
}

} // namespace

LibraryCounter::LibraryCounter(LibraryReader &reader, QObject *parent)
    : QObject(parent)
    , m_reader(reader)
{
}

LibraryCounter::~LibraryCounter() = default;

LibraryCounter &LibraryCounter::shared()
{
    static LibraryCounter *counter = new LibraryCounter(Library::context().reader(), QCoreApplication::instance());
    return *counter;
}

template<typename Result>
quint64 LibraryCounter::post(std::function<Result(QSqlDatabase &)> read, std::function<void(quint64, const Result &)> answer)
{
    // Numbered on the calling thread before the read is queued, so tickets rise in the order the
    // calls are made.
    const quint64 ticket = ++m_nextTicket;
    QPointer<LibraryCounter> self(this);
    m_reader.read(LibraryReader::Lane::Interactive, [read = std::move(read), answer = std::move(answer), ticket, self](QSqlDatabase &db) {
        const Result result = read(db);
        // Sent by way of the application, and dropped there if the counter
        // went away meanwhile: the counter itself, looked at from this
        // thread, may be going at that very moment, and an answer queued to
        // it then would be delivered to freed memory.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, answer, ticket, result] {
                // The guard is read only once the answer reaches the application's thread, so a
                // counter destroyed while the read ran gets no call.
                if (self)
                    answer(ticket, result);
            },
            Qt::QueuedConnection);
    });
    return ticket;
}

quint64 LibraryCounter::count(const LibraryQuery::Filter &filter, const LibraryQuery::Filter &scope)
{
    using Answer = std::optional<Counts>;
    return post<Answer>(
        [filter, scope](QSqlDatabase &db) { return countIn(db, filter, scope); },
        [this](quint64 ticket, const Answer &counts) { Q_EMIT counted(ticket, counts.has_value(), counts.value_or(Counts())); });
}

quint64 LibraryCounter::countPlacements()
{
    using Answer = std::optional<QList<LibraryQuery::PlacementCount>>;
    return post<Answer>([](QSqlDatabase &db) { return db.isOpen() ? LibraryQuery::placementCounts(db) : std::nullopt; },
                        [this](quint64 ticket, const Answer &counts) {
                            Q_EMIT placementsCounted(ticket, counts.has_value(), counts.value_or(QList<LibraryQuery::PlacementCount>()));
                        });
}

quint64 LibraryCounter::postTiles(std::function<std::optional<QList<LibraryQuery::Tile>>(QSqlDatabase &)> read)
{
    using Answer = std::optional<QList<LibraryQuery::Tile>>;
    // Shared by readPage and readTiles; a closed database answers as a failure rather than as an
    // empty list.
    return post<Answer>([read = std::move(read)](QSqlDatabase &db) { return db.isOpen() ? read(db) : std::nullopt; },
                        [this](quint64 ticket, const Answer &tiles) {
                            Q_EMIT tilesRead(ticket, tiles.has_value(), tiles.value_or(QList<LibraryQuery::Tile>()));
                        });
}

quint64 LibraryCounter::readPage(const LibraryQuery::Filter &filter, int limit, std::optional<LibraryQuery::After> after)
{
    return postTiles([filter, limit, after](QSqlDatabase &db) { return LibraryQuery::page(db, filter, limit, after); });
}

quint64 LibraryCounter::readTiles(const QList<QUuid> &ids)
{
    return postTiles([ids](QSqlDatabase &db) { return LibraryQuery::tiles(db, ids); });
}

void LibraryCounter::waitForIdle()
{
    // Waits for the reader's queued reads to finish, then delivers the events already posted to
    // this counter.
    m_reader.waitForIdle();
    QCoreApplication::sendPostedEvents(this);
}

} // namespace brisolt
