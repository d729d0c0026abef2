#pragma once

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>

namespace brisolt {

// Reads of the library made off the GUI thread go through here. Each lane is
// one thread with a read-only connection that stays open between reads, so a
// lane answers in the order asked and never opens the file per read. What a
// user waits for (counts, the ids of a selection) takes the interactive lane;
// passes over every row (the launch's scans, re-embedding) take the
// background lane, so they never hold up the sidebar or a select all.
class LibraryReader {
public:
    enum class Lane { Interactive, Background };

    explicit LibraryReader(QString databasePath);
    // Lets the reads asked for finish, then closes each connection on its thread.
    ~LibraryReader();
    LibraryReader(const LibraryReader &) = delete;
    LibraryReader &operator=(const LibraryReader &) = delete;

    // Runs `read` with the lane's connection on the lane's thread. The
    // connection is not open when the file could not be opened (it is tried
    // again at the next read); `read` decides what that answers.
    template<typename Read>
    auto read(Lane lane, Read read) -> QFuture<std::invoke_result_t<Read &, QSqlDatabase &>>
    {
        using Result = std::invoke_result_t<Read &, QSqlDatabase &>;
        // A promise on a thread of our own, not a pool's task: waiting on a
        // task that has not started runs it on the waiting thread, where the
        // lane's connection is not.
        // Started here: waiting for the result of a future not started yet
        // returns at once, with nothing.
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        m_channels[int(lane)]->post([promise, read = std::move(read), after = m_afterEachRead](QSqlDatabase &db) mutable {
            if constexpr (std::is_void_v<Result>) {
                read(db);
                if (after)
                    after();
            } else {
                Result result = read(db);
                if (after)
                    after();
                promise->addResult(std::move(result));
            }
            promise->finish();
        });
        return future;
    }

    // Blocks until every read asked for so far has run (tests and benchmarks).
    void waitForIdle();
    // Tests: runs on the lane's thread after each read asked for from now
    // on has looked and before its answer is given, so something can happen
    // between the two.
    void setAfterEachRead(std::function<void()> hook) { m_afterEachRead = std::move(hook); }

    // At quit: each lane finishes the read under way, answers the reads
    // still queued and any asked later as if the file could not be opened
    // (on the asking thread), and ends its thread. Returns once both have.
    void stop();
    // On a lane's thread, whether stop() has been asked for: a long read
    // (a pass over every row) gives up between its steps, so the quit does
    // not wait for its end. False on any other thread.
    static bool stopping();

    // A connection of the library named `name`, opened on the calling thread
    // as every reader opens it; not open if the file cannot be opened. Remove
    // it with QSqlDatabase::removeDatabase once closed.
    enum class Access { ReadOnly, QueryOnly };
    static QSqlDatabase open(const QString &path, const QString &name, Access access = Access::ReadOnly);

private:
    // One lane: a queue of reads and the thread that runs them in order.
    struct Channel {
        Channel(QString path, QString name, const QString &threadName);
        // Runs what is queued, then closes the connection and ends the thread.
        ~Channel();
        using Work = std::function<void(QSqlDatabase &)>;
        void post(Work work);
        void stop();
        QSqlDatabase connection();
        void run();
        QString path;
        QString name;
        QMutex lock;
        QWaitCondition wake;
        std::deque<Work> queue;
        bool stopping = false;
        std::atomic<bool> stopAsked = false; // seen by the read under way
        bool closed = false;                 // stopped: reads get no connection
        std::unique_ptr<QThread> thread;
    };

    std::unique_ptr<Channel> m_channels[2];
    std::function<void()> m_afterEachRead;
};

} // namespace brisolt
