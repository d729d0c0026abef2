/*
 * Shared checks for picture readers: a file's stamp, whether a header's size is believable, Qt's
 * whole-decode pixel limit, and the program-ending flag.
 */
#include "platform/ImageLimits.h"

#include <QFile>
#include <QImageReader>

#include <atomic>
#include <sys/stat.h>

namespace brisolt {

namespace {

std::atomic<bool> g_stopping = false;

} // namespace

std::optional<FileStamp> regularFileStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Size and modification time to the nanosecond: a change to either makes two stamps unequal.
    return FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool ImageLimits::believable(QSize size)
{
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= maxPixels;
}

qint64 ImageLimits::fullDecodePixels()
{
    const int megabytes = QImageReader::allocationLimit();
    // An allocation limit of 0 or less means none; at 256 megabytes this gives 67,108,864 pixels.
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
