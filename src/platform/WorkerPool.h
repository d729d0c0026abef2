#pragma once

#include <QFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace brisolt {

namespace detail {

// One job of a pool, whose future always gets an answer: the job's result,
// or `otherwise` when the pool drops the job at its stop before it began.
// A future left without one would hold whoever waits on it for good.
template<typename Job, typename Result>
class PoolJob final : public QRunnable {
public:
    template<typename J>
    PoolJob(J &&job, Result otherwise)
        : m_job(std::forward<J>(job))
        , m_otherwise(std::move(otherwise))
    {
        m_promise.start();
    }
    ~PoolJob() override
    {
        if (m_ran)
            return;
        m_promise.addResult(std::move(m_otherwise));
        m_promise.finish();
    }
    QFuture<Result> future() { return m_promise.future(); }
    void run() override
    {
        m_ran = true;
        try {
            m_promise.addResult(m_job());
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        m_promise.finish();
    }

private:
    Job m_job;
    Result m_otherwise;
    QPromise<Result> m_promise;
    bool m_ran = false;
};

template<typename Job>
class PoolJob<Job, void> final : public QRunnable {
public:
    template<typename J>
    explicit PoolJob(J &&job)
        : m_job(std::forward<J>(job))
    {
        m_promise.start();
    }
    // Ran or dropped, the future ends; not as cancelled, as a stopped pool's does not.
    ~PoolJob() override
    {
        if (!m_ran)
            m_promise.finish();
    }
    QFuture<void> future() { return m_promise.future(); }
    void run() override
    {
        m_ran = true;
        try {
            m_job();
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        m_promise.finish();
    }

private:
    Job m_job;
    QPromise<void> m_promise;
    bool m_ran = false;
};

} // namespace detail

// Worker threads the program ends with itself. Each pool is made where its
// jobs are (often as a function-local static, from the first use on), and the
// program's end stops them all at once (stopAll) before the objects their jobs
// use go away and before the application object: no thread of one runs after
// main(). Stopping a pool drops the jobs not begun (run()'s futures then
// answer `otherwise`), tells those under way to give up at their next step
// (stopping(), rest()), runs its stop hook (a call that cannot look at the
// flag, such as one waiting on the user, is cut short there), waits for them
// and ends its threads. A stopped pool takes no job: run() then hands back its
// `otherwise` at once, and a pool first made after the end starts stopped.
// The pool's threads carry its name (the first 15 bytes), so a thread that
// holds up the end can be told from the others.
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

    // Runs `job` on the pool; once the pool is stopped, and when the stop
    // drops it before it began, `otherwise`.
    template<typename Job, typename Result = std::invoke_result_t<std::decay_t<Job>>>
    requires(!std::is_void_v<Result>) QFuture<Result> run(Job &&job, Result otherwise = Result{})
    {
        std::lock_guard lock(m_mutex);
        if (!m_threads)
            return QtFuture::makeReadyFuture(std::move(otherwise));
        auto *pooled = new detail::PoolJob<std::decay_t<Job>, Result>(std::forward<Job>(job), std::move(otherwise));
        // Taken before the start: the pool deletes the job once it has run.
        QFuture<Result> future = pooled->future();
        m_threads->start(pooled);
        return future;
    }
    template<typename Job>
    requires std::is_void_v<std::invoke_result_t<std::decay_t<Job>>> QFuture<void> run(Job &&job)
    {
        std::lock_guard lock(m_mutex);
        if (!m_threads)
            return QtFuture::makeReadyFuture();
        auto *pooled = new detail::PoolJob<std::decay_t<Job>, void>(std::forward<Job>(job));
        QFuture<void> future = pooled->future();
        m_threads->start(pooled);
        return future;
    }
    // Starts `job` with no result to wait on; false once the pool is stopped.
    // Dropped unrun when the pool stops before it began.
    bool start(std::function<void()> job);

    // Called on the stopping thread once the flag is set, before the wait.
    void setStopHook(std::function<void()> hook);
    // Waits for the jobs started so far, at most `within`; true when none is
    // left. On the thread that stops the pool, never beside a stop.
    bool waitForDone(std::chrono::milliseconds within);
    // Waits for every job started so far, however long.
    void waitForDone();
    // Drops the jobs not begun, tells those under way to stop, waits for them
    // and ends the threads. Once only.
    void stop();
    // Tells the jobs to stop and leaves the one under way to the process's
    // end, unwaited: for a job that cannot be cut short without harm (a call
    // waiting on the user) and may never end. The pool takes no more.
    void abandon();

    // The program's end: every pool, those made later included, is stopped.
    static void stopAll();

private:
    // Sets the flag, drops the jobs not begun and runs the hook; the threads
    // are left to stop().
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
