#include "HeapRelease.h"

#include <QThreadPool>

#include <atomic>
#include <malloc.h>

namespace brisolt {

void releaseFreeHeap()
{
#if defined(__GLIBC__)
    // Asked for and not yet begun by a pass; the pass running (or queued)
    // takes every request made before it starts.
    static std::atomic<int> requests = 0;
    if (requests.fetch_add(1) > 0)
        return;
    // Qt gives no pool once the application is closing down, when a worker
    // may still be finishing a read; the process is about to hand back
    // everything anyway.
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool) {
        requests.store(0);
        return;
    }
    pool->start([] {
        int seen = requests.load();
        for (;;) {
            ::malloc_trim(0);
            // Asked again while trimming: what was freed meanwhile gets a pass too.
            if (requests.compare_exchange_strong(seen, 0))
                return;
        }
    });
#endif
}

} // namespace brisolt
