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

    struct Counts {
        int total = 0;
        int filtered = 0;
    };

    std::optional<Counts> count(const LibraryQuery::Filter &filter)
    {
        QSqlDatabase db = database();
        if (!db.isOpen())
            return std::nullopt;
        // One read transaction: a save landing between the two counts shows in both or in neither.
        if (!db.transaction())
            return std::nullopt;
        const std::optional<int> total = LibraryQuery::count(db, {});
        const std::optional<int> filtered =
            filter.where == LibraryQuery::Filter().where ? total : LibraryQuery::count(db, filter);
        db.rollback();
        if (!total || !filtered)
            return std::nullopt;
        return Counts{*total, *filtered};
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

quint64 LibraryCounter::count(const LibraryQuery::Filter &filter)
{
    const quint64 ticket = ++m_nextTicket;
    LibraryCounterWorker *worker = m_worker;
    QPointer<LibraryCounter> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, filter, ticket, self] {
            const auto counts = worker->count(filter);
            QMetaObject::invokeMethod(
                self.data(),
                [self, ticket, counts] {
                    if (self)
                        Q_EMIT self->counted(ticket, counts.has_value(), counts ? counts->total : 0,
                                             counts ? counts->filtered : 0);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return ticket;
}

void LibraryCounter::waitForIdle()
{
    QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
}

} // namespace brisolt
