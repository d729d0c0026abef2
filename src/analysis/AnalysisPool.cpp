#include "analysis/AnalysisPool.h"

#include "analysis/OCRService.h"
#include "platform/Processors.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace brisolt {

namespace {

std::atomic<bool> g_made = false;

// However main() ends, the application object's end stops the analysis still
// under way, if the program did not: none of it outlives main(), where what
// it reads through (an image reader's plugins, say) is let go.
void stopAtApplicationEnd()
{
    qAddPostRoutine([] {
        if (g_made)
            AnalysisPool::stop();
    });
}
Q_COREAPP_STARTUP_FUNCTION(stopAtApplicationEnd)

} // namespace

QThreadPool *analysisPool()
{
    // Not destroyed after main(): its owner is the program's end, which stops it.
    static QThreadPool *pool = [] {
        g_made = true;
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("analysis"));
        // No more threads than the process may keep busy: with more, the
        // strips read side by side each go slower, and at a page's limit
        // none may be done.
        p->setMaxThreadCount(Processors::usable());
        // Tesseract keeps large buffers per thread; let idle threads go.
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

void AnalysisPool::stop()
{
    stopForTheLibrary();
    analysisPool()->waitForDone();
}

namespace {

std::atomic<bool> &stoppingFlag()
{
    static std::atomic<bool> flag = false;
    return flag;
}

} // namespace

bool AnalysisPool::stopping()
{
    return stoppingFlag();
}

void AnalysisPool::stopForTheLibrary()
{
    stoppingFlag() = true;
    OCRService::stopAll();
    QThreadPool *pool = analysisPool();
    pool->clear();
    // Each thread at work for a recognition is one of the pool's active
    // threads: once they are all there are, no other work is under way.
    while (pool->activeThreadCount() > OCRService::threadsAtWork())
        QThread::msleep(5);
}

} // namespace brisolt
