#include "HeapRelease.h"

#include "WorkerPool.h"

#include <atomic>
#include <malloc.h>
#include <utility>

namespace brisolt {

namespace {

std::atomic<bool> &ended()
{
    static std::atomic<bool> flag = false;
    return flag;
}

std::function<void()> &passWatch()
{
    static std::function<void()> watch;
    return watch;
}

} // namespace

void releaseFreeHeap()
{
#if defined(__GLIBC__)
    if (ended())
        return;
    // Asked for and not yet begun by a pass; the pass running (or queued)
    // takes every request made before it starts.
    static std::atomic<int> requests = 0;
    if (requests.fetch_add(1) > 0)
        return;
    static WorkerPool pool("heap release");
    // Nothing starts once the program has ended its pools: the process is
    // about to hand back everything anyway.
    const bool started = pool.start([] {
        int seen = requests.load();
        for (;;) {
            if (ended())
                return;
            if (const std::function<void()> &watch = passWatch())
                watch();
            ::malloc_trim(0);
            // Asked again while trimming: what was freed meanwhile gets a pass too.
            if (requests.compare_exchange_strong(seen, 0))
                return;
        }
    });
    if (!started)
        requests.store(0);
#endif
}

void endHeapRelease()
{
    ended() = true;
}

void setHeapReleaseWatch(std::function<void()> watch)
{
    passWatch() = std::move(watch);
}

} // namespace brisolt
