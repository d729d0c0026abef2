#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QUrl>
#include <functional>
#include <list>

#include "platform/WorkerPool.h"

namespace brisolt {

// Small decoded images of screenshot files, longest side at most 512 pixels,
// orientation applied, keyed by file URL. What stays in memory is bounded by
// decoded bytes (kByteLimit) and by count (kCountLimit); the least recently
// used go first.
// PNG, JPEG, TIFF and HEIC (through libheif) are read. A failed decode is
// remembered by the loader until the file changes, so a broken file's tile is
// not decoded again each time it shows.
//   ScreenshotThumbnailCache::shared().thumbnail(url)   blocking, any thread
//   ScreenshotThumbnailCache::shared().cached(url)      lookup only
//   ScreenshotThumbnailCache::shared().thumbnailAsync(url)  on the cache's pool
// In QML, show one through CachedThumbnail { url: … }.
class ScreenshotThumbnailCache {
public:
    static constexpr int kMaxPixelSize = 512;
    static constexpr int kCountLimit = 200;
    static constexpr qsizetype kByteLimit = 48 * 1024 * 1024;

    using Decoder = std::function<QImage(const QUrl &)>;

    // `decoder` replaces the file decoder (tests); empty = decode files.
    explicit ScreenshotThumbnailCache(Decoder decoder = {}, qsizetype byteLimit = kByteLimit, int countLimit = kCountLimit);
    ~ScreenshotThumbnailCache();
    ScreenshotThumbnailCache(const ScreenshotThumbnailCache &) = delete;
    ScreenshotThumbnailCache &operator=(const ScreenshotThumbnailCache &) = delete;

    static ScreenshotThumbnailCache &shared();
    // At quit, while the application object is still there (decoding needs
    // its image plugins): drops the decodes not started, whose requests are
    // answered with a null image, and waits for those under way.
    void stopDecoding();

    // The thumbnail for a file URL: from memory, else decoded and stored.
    // A null image means the file could not be read.
    QImage thumbnail(const QUrl &url);
    QImage cached(const QUrl &url) const;
    // A file already being decoded is not decoded twice: a second request
    // shares the first one's result, so a decode started ahead of its view
    // (a new screenshot's card) is what that view gets.
    QFuture<QImage> thumbnailAsync(const QUrl &url);
    // Why a file's picture is not shown, on the cache's pool: what the
    // loader says of one too large to read ("Too large to show · …"), or
    // empty.
    QFuture<QString> whyNotShownAsync(const QUrl &url);
    int count() const;
    qsizetype bytes() const;

    // Decodes one file without touching any cache.
    static QImage decodeFile(const QString &path, int maxPixelSize = kMaxPixelSize);

private:
    Decoder m_decoder;
    void store(const QUrl &url, const QImage &image);

    const qsizetype m_byteLimit;
    const int m_countLimit;
    mutable QMutex m_mutex;
    // Most recently used at the back.
    std::list<std::pair<QUrl, QImage>> m_lru;
    QHash<QUrl, std::list<std::pair<QUrl, QImage>>::iterator> m_index;
    qsizetype m_bytes = 0;
    QHash<QUrl, QFuture<QImage>> m_decoding;
    WorkerPool m_pool; // last: its jobs use the rest
};

} // namespace brisolt
