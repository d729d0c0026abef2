#pragma once

#include <QCache>
#include <QFuture>
#include <QImage>
#include <QMutex>
#include <QThreadPool>
#include <QUrl>
#include <functional>

namespace brisolt {

// Small decoded images of screenshot files, longest side at most 512 pixels,
// orientation applied, at most 200 kept in memory, keyed by file URL.
// PNG, JPEG, TIFF and HEIC (through libheif) are read. A failed decode is not
// remembered: the next request tries again.
//   ScreenshotThumbnailCache::shared().thumbnail(url)   blocking, any thread
//   ScreenshotThumbnailCache::shared().cached(url)      lookup only
//   ScreenshotThumbnailCache::shared().thumbnailAsync(url)  on the cache's pool
// In QML, show one through CachedThumbnail { url: … }.
class ScreenshotThumbnailCache {
public:
    static constexpr int kMaxPixelSize = 512;
    static constexpr int kCountLimit = 200;

    using Decoder = std::function<QImage(const QUrl &)>;

    // `decoder` replaces the file decoder (tests); empty = decode files.
    explicit ScreenshotThumbnailCache(Decoder decoder = {});
    ~ScreenshotThumbnailCache();
    ScreenshotThumbnailCache(const ScreenshotThumbnailCache &) = delete;
    ScreenshotThumbnailCache &operator=(const ScreenshotThumbnailCache &) = delete;

    static ScreenshotThumbnailCache &shared();

    // The thumbnail for a file URL: from memory, else decoded and stored.
    // A null image means the file could not be read.
    QImage thumbnail(const QUrl &url);
    QImage cached(const QUrl &url) const;
    QFuture<QImage> thumbnailAsync(const QUrl &url);
    int count() const;

    // Decodes one file without touching any cache.
    static QImage decodeFile(const QString &path, int maxPixelSize = kMaxPixelSize);

private:
    Decoder m_decoder;
    mutable QMutex m_mutex;
    QCache<QUrl, QImage> m_cache;
    QThreadPool m_pool;
};

} // namespace brisolt
