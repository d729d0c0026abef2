/*
 * Keeps decoded thumbnails in an LRU list indexed by a hash of list iterators. Decoding runs
 * outside the mutex and storing runs inside it. thumbnail() is the blocking path. thumbnailAsync()
 * runs thumbnail() on the worker pool and records the running future in m_decoding, so repeat
 * requests share it. store() trims from the front of the list until both the byte and the count
 * limits hold.
 */
#include "ScreenshotThumbnailCache.h"

#include "platform/ImageLoader.h"

#include <QMutexLocker>
#include <QThread>

namespace brisolt {

ScreenshotThumbnailCache::ScreenshotThumbnailCache(Decoder decoder, qsizetype byteLimit, int countLimit)
    : m_decoder(std::move(decoder))
    , m_byteLimit(byteLimit)
    , m_countLimit(countLimit)
    , m_pool("thumbnails", QThread::idealThreadCount())
{
    // The default decoder turns non-file URLs into a null image, which thumbnail() returns without
    // storing.
    if (!m_decoder)
        m_decoder = [](const QUrl &url) { return url.isLocalFile() ? decodeFile(url.toLocalFile()) : QImage(); };
}

ScreenshotThumbnailCache::~ScreenshotThumbnailCache() = default;

ScreenshotThumbnailCache &ScreenshotThumbnailCache::shared()
{
    // Never deleted, so the cache stays usable during shutdown.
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
        if (const auto it = m_index.constFind(url); it != m_index.cend()) {
            // splice moves the hit to the back as most recent without invalidating the iterator
            // that m_index holds.
            m_lru.splice(m_lru.end(), m_lru, *it);
            return (*it)->second;
        }
    }
    // Decoding unlocked lets other lookups proceed, at the cost that two threads may decode one
    // URL; store() handles the duplicate.
    QImage image = m_decoder(url);
    if (image.isNull())
        return {};
    QMutexLocker lock(&m_mutex);
    store(url, image);
    return image;
}

void ScreenshotThumbnailCache::store(const QUrl &url, const QImage &image)
{
    if (const auto it = m_index.constFind(url); it != m_index.cend()) {
        // Two decodes of one file raced; keep the later.
        m_bytes -= (*it)->second.sizeInBytes();
        m_lru.erase(*it);
        m_index.erase(it);
    }
    // An image larger than the whole budget is handed out but not kept.
    if (image.sizeInBytes() > m_byteLimit)
        return;
    // The hash keeps the iterator of the new back element; std::list iterators stay valid until
    // their element is erased.
    m_lru.emplace_back(url, image);
    m_index.insert(url, std::prev(m_lru.end()));
    m_bytes += image.sizeInBytes();
    // With a count limit of 200, the 201st entry evicts the front, least recently used one. The
    // loop cannot evict the new image unless it alone exceeds a limit.
    while (!m_lru.empty() && (m_bytes > m_byteLimit || qsizetype(m_lru.size()) > m_countLimit)) {
        m_bytes -= m_lru.front().second.sizeInBytes();
        m_index.remove(m_lru.front().first);
        m_lru.pop_front();
    }
}

QImage ScreenshotThumbnailCache::cached(const QUrl &url) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_index.constFind(url);
    return it != m_index.cend() ? (*it)->second : QImage();
}

void ScreenshotThumbnailCache::stopDecoding()
{
    m_pool.stop();
}

QFuture<QImage> ScreenshotThumbnailCache::thumbnailAsync(const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    // A request for a URL already being decoded returns the same future instead of queueing a
    // second decode.
    if (const auto running = m_decoding.constFind(url); running != m_decoding.cend())
        return *running;
    // The task leaves the table under the same lock, so it cannot do so
    // before it was entered.
    QFuture<QImage> future = m_pool.run([this, url] {
        const QImage image = thumbnail(url);
        QMutexLocker done(&m_mutex);
        m_decoding.remove(url);
        return image;
    });
    m_decoding.insert(url, future);
    return future;
}

QFuture<QString> ScreenshotThumbnailCache::whyNotShownAsync(const QUrl &url)
{
    // Touches no cache state, so it takes no lock and captures only the URL.
    return m_pool.run([url] {
        const std::optional<QSize> seen = url.isLocalFile() ? ImageLoader::tooLargeToRead(url.toLocalFile()) : std::nullopt;
        return seen ? ImageLoader::tooLargeText(*seen) : QString();
    });
}

int ScreenshotThumbnailCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_lru.size());
}

qsizetype ScreenshotThumbnailCache::bytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

} // namespace brisolt
