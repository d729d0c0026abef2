#include "analysis/AnalysisPool.h"

#include "analysis/OCRService.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace brisolt {

QThreadPool *analysisPool()
{
    // Not destroyed after main(): its owner is the program's end, which stops it.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("analysis"));
        p->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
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
