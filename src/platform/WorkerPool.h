#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace brisolt {

// Worker threads the program ends with itself. Each pool is made where its
// jobs are (often as a function-local static, from the first use on), and the
// program's end stops them all at once (stopAll) before the objects their jobs
// use go away and before the application object: no thread of one runs after
// main(). Stopping a pool tells the jobs under way to give up at their next
// step (stopping(), rest()), runs its stop hook (a call that cannot look at the
// flag, such as one waiting on the user, is cut short there), waits for them
// and ends its threads. A stopped pool takes no job: run() then hands back its
// `otherwise` at once, and a pool first made after the end starts stopped.
class WorkerPool {
public:
    explicit WorkerPool(const char *name, int maxThreads = 1);
    // Waits for what still runs; a pool of the program has been stopped before.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    const char *name() const { return m_name; }
    // Whether the pool has been told to stop; jobs look between their steps.
    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }
    // The flag itself, for code that only takes one.
    const std::atomic<bool> &stopFlag() const { return m_stopping; }
    // Waits `ms` on a job's thread, or less once the pool is told to stop.
    // False when it was.
    bool rest(int ms) const;

    // Runs `job` on the pool; once the pool is stopped, `otherwise` at once.
    template<typename Job, typename Result = std::invoke_result_t<std::decay_t<Job>>>
    requires(!std::is_void_v<Result>) QFuture<Result> run(Job &&job, Result otherwise = Result{})
    {
        std::lock_guard lock(m_mutex);
        if (!m_threads)
            return QtFuture::makeReadyFuture(std::move(otherwise));
        return QtConcurrent::run(m_threads.get(), std::forward<Job>(job));
    }
    template<typename Job>
    requires std::is_void_v<std::invoke_result_t<std::decay_t<Job>>> QFuture<void> run(Job &&job)
    {
        std::lock_guard lock(m_mutex);
        if (!m_threads)
            return QtFuture::makeReadyFuture();
        return QtConcurrent::run(m_threads.get(), std::forward<Job>(job));
    }
    // Starts `job` with no result to wait on; false once the pool is stopped.
    bool start(std::function<void()> job);

    // Called on the stopping thread once the flag is set, before the wait.
    void setStopHook(std::function<void()> hook);
    // Waits for the jobs started so far, at most `within`; true when none is
    // left. On the thread that stops the pool, never beside a stop.
    bool waitForDone(std::chrono::milliseconds within);
    // Waits for every job started so far, however long.
    void waitForDone();
    // Tells the jobs to stop, waits for them and ends the threads. Once only.
    void stop();
    // Tells the jobs to stop and leaves the one under way to the process's
    // end, unwaited: for a job that cannot be cut short without harm (a call
    // waiting on the user) and may never end. The pool takes no more.
    void abandon();

    // The program's end: every pool, those made later included, is stopped.
    static void stopAll();

private:
    // Sets the flag and runs the hook; the threads are left to stop().
    std::unique_ptr<QThreadPool> tellToStop();
    QThreadPool *threads() const;

    const char *m_name;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    mutable std::mutex m_restMutex;
    mutable std::condition_variable m_stopped; // wakes rest()
    std::unique_ptr<QThreadPool> m_threads;    // null once stopped
    std::function<void()> m_stopHook;
};

} // namespace brisolt
