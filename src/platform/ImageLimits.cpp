#include "platform/ImageLimits.h"

#include <QImageReader>

#include <atomic>

namespace brisolt {

namespace {

std::atomic<bool> g_stopping = false;

} // namespace

bool ImageLimits::believable(QSize size)
{
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= maxPixels;
}

qint64 ImageLimits::fullDecodePixels()
{
    const int megabytes = QImageReader::allocationLimit();
    return megabytes <= 0 ? maxPixels : qint64(megabytes) * 1024 * 1024 / 4;
}

void ImageLimits::stopAll()
{
    g_stopping = true;
}

bool ImageLimits::stopping()
{
    return g_stopping.load(std::memory_order_relaxed);
}

} // namespace brisolt
