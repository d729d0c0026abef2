#include "WorkerPool.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>
#include <vector>

namespace brisolt {

Q_LOGGING_CATEGORY(lcWorkers, "org.brisolt.Brisolt.startup", QtInfoMsg)

namespace {

// Never destroyed: pools that are statics go after main(), in any order.
struct Registry {
    std::mutex mutex;
    std::vector<WorkerPool *> pools; // in the order they were made
    bool ended = false;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

// However main() ends, the application object's end stops the pools still
// running: a job must not outlive it, nor main(), since what it reads through
// (an image reader's plugins, say) is let go after main() returns. The
// program stops them earlier, in its own order; this catches the rest.
void stopAtApplicationEnd()
{
    qAddPostRoutine(WorkerPool::stopAll);
}
Q_COREAPP_STARTUP_FUNCTION(stopAtApplicationEnd)

} // namespace

WorkerPool::WorkerPool(const char *name, int maxThreads)
    : m_name(name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.pools.push_back(this);
    if (r.ended) {
        m_stopping = true;
        return;
    }
    m_threads = std::make_unique<QThreadPool>();
    // Each thread of the pool is named after it.
    m_threads->setObjectName(QString::fromUtf8(name));
    m_threads->setMaxThreadCount(std::max(1, maxThreads));
}

WorkerPool::~WorkerPool()
{
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        r.pools.erase(std::remove(r.pools.begin(), r.pools.end(), this), r.pools.end());
    }
    std::unique_ptr<QThreadPool> threads;
    {
        std::lock_guard lock(m_mutex);
        threads = std::move(m_threads);
    }
    // Destroying the pool waits for its jobs and joins its threads.
    threads.reset();
}

bool WorkerPool::rest(int ms) const
{
    std::unique_lock lock(m_restMutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping(); });
}

bool WorkerPool::start(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    if (!m_threads)
        return false;
    m_threads->start(std::move(job));
    return true;
}

void WorkerPool::setStopHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_stopHook = std::move(hook);
}

QThreadPool *WorkerPool::threads() const
{
    std::lock_guard lock(m_mutex);
    return m_threads.get();
}

bool WorkerPool::waitForDone(std::chrono::milliseconds within)
{
    // Not under the lock: a job may start another meanwhile.
    QThreadPool *running = threads();
    return !running || running->waitForDone(int(std::clamp<qint64>(within.count(), 0, std::numeric_limits<int>::max())));
}

void WorkerPool::waitForDone()
{
    if (QThreadPool *running = threads())
        running->waitForDone();
}

std::unique_ptr<QThreadPool> WorkerPool::tellToStop()
{
    std::unique_ptr<QThreadPool> threads;
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        threads = std::move(m_threads);
        hook = std::move(m_stopHook);
    }
    // What has not begun is not begun now: the end waits only for what runs.
    // The queue goes before the job under way is woken, or its thread takes
    // the next job as soon as it is let go.
    if (threads)
        threads->clear();
    {
        std::lock_guard lock(m_restMutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (hook)
        hook();
    return threads;
}

void WorkerPool::stop()
{
    std::unique_ptr<QThreadPool> threads = tellToStop();
    threads.reset();
}

void WorkerPool::abandon()
{
    // Destroying the thread pool would wait for the job; its threads go
    // with the process.
    [[maybe_unused]] QThreadPool *left = tellToStop().release();
}

void WorkerPool::stopAll()
{
    Registry &r = registry();
    // Every pool is told first, so their jobs give up side by side; then
    // each is waited for.
    std::vector<std::unique_ptr<QThreadPool>> threads;
    {
        std::lock_guard lock(r.mutex);
        r.ended = true;
        for (WorkerPool *pool : r.pools) {
            if (std::unique_ptr<QThreadPool> running = pool->tellToStop())
                threads.push_back(std::move(running));
        }
    }
    // A second end (the application's, after the program's) has none left.
    if (threads.empty())
        return;
    for (std::unique_ptr<QThreadPool> &each : threads)
        each.reset();
    qCInfo(lcWorkers, "worker pools stopped count=%d", int(threads.size()));
}

} // namespace brisolt
