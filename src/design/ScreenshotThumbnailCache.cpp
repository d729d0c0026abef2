#include "ScreenshotThumbnailCache.h"

#include "platform/ImageLoader.h"

#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

namespace brisolt {

ScreenshotThumbnailCache::ScreenshotThumbnailCache(Decoder decoder)
    : m_decoder(std::move(decoder))
    , m_cache(kCountLimit)
{
    if (!m_decoder)
        m_decoder = [](const QUrl &url) { return url.isLocalFile() ? decodeFile(url.toLocalFile()) : QImage(); };
}

ScreenshotThumbnailCache::~ScreenshotThumbnailCache()
{
    m_pool.waitForDone();
}

ScreenshotThumbnailCache &ScreenshotThumbnailCache::shared()
{
    static ScreenshotThumbnailCache *cache = new ScreenshotThumbnailCache;
    return *cache;
}

QImage ScreenshotThumbnailCache::decodeFile(const QString &path, int maxPixelSize)
{
    return ImageLoader::load(path, maxPixelSize);
}

QImage ScreenshotThumbnailCache::thumbnail(const QUrl &url)
{
    {
        QMutexLocker lock(&m_mutex);
        if (const QImage *hit = m_cache.object(url))
            return *hit;
    }
    QImage image = m_decoder(url);
    if (image.isNull())
        return {};
    QMutexLocker lock(&m_mutex);
    m_cache.insert(url, new QImage(image));
    return image;
}

QImage ScreenshotThumbnailCache::cached(const QUrl &url) const
{
    QMutexLocker lock(&m_mutex);
    const QImage *hit = m_cache.object(url);
    return hit ? *hit : QImage();
}

QFuture<QImage> ScreenshotThumbnailCache::thumbnailAsync(const QUrl &url)
{
    return QtConcurrent::run(&m_pool, [this, url] { return thumbnail(url); });
}

int ScreenshotThumbnailCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.count();
}

} // namespace brisolt
