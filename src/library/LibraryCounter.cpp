#include "library/LibraryCounter.h"

#include "app/Library.h"
#include "app/Log.h"
#include "library/ConnectionWorker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace brisolt {

class LibraryCounterWorker : public QObject {
public:
    explicit LibraryCounterWorker(QString path)
        : m_path(std::move(path))
        , m_connection(QStringLiteral("brisolt-count-%1").arg(quintptr(this), 0, 16))
    {
    }

    QString connectionName() const { return m_connection; }

    void close()
    {
        if (QSqlDatabase::contains(m_connection))
            QSqlDatabase::database(m_connection, false).close();
    }

    std::optional<LibraryCounter::Counts> count(const LibraryQuery::Filter &filter, const LibraryQuery::Filter &scope)
    {
        QSqlDatabase db = database();
        if (!db.isOpen())
            return std::nullopt;
        // One read transaction: a save landing between the counts shows in all or in none.
        if (!db.transaction())
            return std::nullopt;
        const std::optional<int> total = LibraryQuery::count(db, {});
        const std::optional<int> filtered = filter.where == LibraryQuery::Filter().where ? total : LibraryQuery::count(db, filter);
        // Whether anything is there at all is a look at one row, not a count.
        std::optional<bool> scopeHasAny;
        if (filtered && scope == filter)
            scopeHasAny = *filtered > 0;
        else
            scopeHasAny = LibraryQuery::any(db, scope);
        db.rollback();
        if (!total || !filtered || !scopeHasAny)
            return std::nullopt;
        return LibraryCounter::Counts{*total, *filtered, *scopeHasAny};
    }

    std::optional<QList<LibraryQuery::PlacementCount>> placements()
    {
        QSqlDatabase db = database();
        if (!db.isOpen())
            return std::nullopt;
        return LibraryQuery::placementCounts(db);
    }

private:
    QSqlDatabase database()
    {
        if (QSqlDatabase::contains(m_connection))
            return QSqlDatabase::database(m_connection);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open()) {
            Log::error(Log::library(), QStringLiteral("library count open failed error=%1").arg(db.lastError().text()));
            return db;
        }
        // A count passes over index pages once; the kernel caches the file anyway.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -256"));
        return db;
    }

    QString m_path;
    QString m_connection;
};

LibraryCounter::LibraryCounter(QString databasePath, QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("library count"));
    m_worker = new LibraryCounterWorker(std::move(databasePath));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

LibraryCounter::~LibraryCounter()
{
    endConnectionWorker(m_thread, m_worker);
}

LibraryCounter &LibraryCounter::shared()
{
    static LibraryCounter *counter = new LibraryCounter(Library::store().filePath(), QCoreApplication::instance());
    return *counter;
}

template<typename Result>
quint64 LibraryCounter::post(std::function<Result(LibraryCounterWorker &)> read, std::function<void(quint64, const Result &)> answer)
{
    const quint64 ticket = ++m_nextTicket;
    LibraryCounterWorker *worker = m_worker;
    QPointer<LibraryCounter> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, read = std::move(read), answer = std::move(answer), ticket, self] {
            const Result result = read(*worker);
            // Dropped on the way back if the counter went away meanwhile.
            QMetaObject::invokeMethod(
                self.data(),
                [self, answer, ticket, result] {
                    if (self)
                        answer(ticket, result);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return ticket;
}

quint64 LibraryCounter::count(const LibraryQuery::Filter &filter, const LibraryQuery::Filter &scope)
{
    using Answer = std::optional<Counts>;
    return post<Answer>(
        [filter, scope](LibraryCounterWorker &worker) { return worker.count(filter, scope); },
        [this](quint64 ticket, const Answer &counts) { Q_EMIT counted(ticket, counts.has_value(), counts.value_or(Counts())); });
}

quint64 LibraryCounter::countPlacements()
{
    using Answer = std::optional<QList<LibraryQuery::PlacementCount>>;
    return post<Answer>([](LibraryCounterWorker &worker) { return worker.placements(); },
                        [this](quint64 ticket, const Answer &counts) {
                            Q_EMIT placementsCounted(ticket, counts.has_value(), counts.value_or(QList<LibraryQuery::PlacementCount>()));
                        });
}

void LibraryCounter::waitForIdle()
{
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
}

} // namespace brisolt
