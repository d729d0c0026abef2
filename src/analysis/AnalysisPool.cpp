#include "analysis/AnalysisPool.h"

#include <QThread>
#include <QThreadPool>

namespace brisolt {

QThreadPool *analysisPool()
{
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

} // namespace brisolt
