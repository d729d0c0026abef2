/*
 * Each lane is a Channel whose thread takes queued reads one at a time and runs each with the
 * lane's named SQLite connection, opened on first use and reopened after a failure. post() queues
 * a read, or runs it at once on the caller with an invalid connection once the channel is closed.
 * stop() closes the channel and answers whatever was still queued after the thread ends. A
 * thread-local pointer to the lane's stop flag lets a long read poll stopping().
 */
#include "platform/LibraryReader.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace brisolt {

namespace {

// The stop flag of the lane whose thread this is.
thread_local const std::atomic<bool> *t_laneStop = nullptr;

} // namespace

bool LibraryReader::stopping()
{
    // The pointer is set only in run(), so any thread that is not a lane's sees null and gets
    // false.
    return t_laneStop && t_laneStop->load(std::memory_order_relaxed);
}

LibraryReader::Channel::Channel(QString path, QString name, const QString &threadName)
    : path(std::move(path))
    , name(std::move(name))
{
    thread.reset(QThread::create([this] { run(); }));
    thread->setObjectName(threadName);
    thread->start();
}

LibraryReader::Channel::~Channel()
{
    {
        QMutexLocker locked(&lock);
        stopping = true;
    }
    wake.wakeAll();
    // The thread closes the connection as it ends; removing the connection name before that would
    // drop a connection still in use.
    thread->wait();
    QSqlDatabase::removeDatabase(name);
}

void LibraryReader::Channel::post(Work work)
{
    {
        QMutexLocker locked(&lock);
        if (!closed) {
            queue.push_back(std::move(work));
            wake.wakeOne();
            return;
        }
    }
    // A default-constructed QSqlDatabase is invalid, so the read sees an unopened connection and
    // answers as a failed open.
    QSqlDatabase none;
    work(none);
}

void LibraryReader::Channel::stop()
{
    std::deque<Work> left;
    // Set before taking the lock, so a read already running sees it without waiting for the lock.
    stopAsked = true;
    {
        QMutexLocker locked(&lock);
        closed = stopping = true;
        // Emptying the queue under the lock makes run() exit after the read under way instead of
        // running the rest.
        left.swap(queue);
        wake.wakeAll();
    }
    thread->wait();
    // Every future asked for gets its answer: one never given would leave
    // whoever waits on it waiting for good.
    for (Work &work : left) {
        QSqlDatabase none;
        work(none);
    }
}

void LibraryReader::Channel::run()
{
    t_laneStop = &stopAsked;
    for (;;) {
        Work work;
        {
            QMutexLocker locked(&lock);
            while (queue.empty() && !stopping)
                wake.wait(&lock);
            // Reached only when stopping, so the destructor, which does not clear the queue, still
            // gets every queued read run first.
            if (queue.empty())
                break;
            work = std::move(queue.front());
            queue.pop_front();
        }
        QSqlDatabase db = connection();
        work(db);
    }
    // No read may have run, so the connection may never have been added.
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
}

QSqlDatabase LibraryReader::Channel::connection()
{
    if (!QSqlDatabase::contains(name))
        return LibraryReader::open(path, name);
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen() && !db.open())
        qCWarning(lcStore) << "library read open failed:" << db.lastError().text();
    return db;
}

LibraryReader::LibraryReader(QString databasePath)
{
    // The object's address keeps connection names distinct between readers alive at once in one
    // process.
    const QString tag = QString::number(quintptr(this), 16);
    m_channels[int(Lane::Interactive)] =
        std::make_unique<Channel>(databasePath, QStringLiteral("brisolt-read-%1-interactive").arg(tag), QStringLiteral("library read"));
    m_channels[int(Lane::Background)] =
        std::make_unique<Channel>(databasePath, QStringLiteral("brisolt-read-%1-background").arg(tag), QStringLiteral("library scan"));
}

LibraryReader::~LibraryReader() = default; // each lane finishes its queue first

void LibraryReader::stop()
{
    for (const std::unique_ptr<Channel> &channel : m_channels)
        channel->stop();
}

void LibraryReader::waitForIdle()
{
    for (const std::unique_ptr<Channel> &channel : m_channels) {
        auto done = std::make_shared<QPromise<void>>();
        QFuture<void> finished = done->future();
        done->start();
        // Lanes run in order, so this marker finishes only after every read posted before it; on a
        // closed lane it runs at once.
        channel->post([done](QSqlDatabase &) { done->finish(); });
        finished.waitForFinished();
    }
}

QSqlDatabase LibraryReader::open(const QString &path, const QString &name, Access access)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // A reader waits out a writer's checkpoint rather than failing.
    db.setConnectOptions(access == Access::ReadOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                                    : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        qCWarning(lcStore) << "library read open failed:" << db.lastError().text();
        return db;
    }
    if (access == Access::QueryOnly)
        QSqlQuery(db).exec(QStringLiteral("PRAGMA query_only = 1"));
    return db;
}

} // namespace brisolt
