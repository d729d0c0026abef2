#include "ScreenshotThumbnailCache.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

#include <libheif/heif.h>
#include <memory>

namespace brisolt {

namespace {

QSize boundedSize(QSize size, int maxPixelSize)
{
    if (size.width() <= maxPixelSize && size.height() <= maxPixelSize)
        return size;
    return size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

bool looksLikeHeif(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return false;
    const QByteArray brand = head.mid(8, 4);
    return brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim"
        || brand == "heis" || brand == "hevc" || brand == "hevx";
}

// libheif applies the container's rotation and mirroring while decoding, which
// is where HEIC keeps its orientation.
QImage decodeHeif(const QString &path, int maxPixelSize)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), &heif_context_free);
    if (!ctx)
        return {};
    if (heif_context_read_from_file(ctx.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle, &heif_image_handle_release);
    heif_image *rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!data || width <= 0 || height <= 0)
        return {};
    const QImage view(data, width, height, stride, QImage::Format_RGBA8888);
    return view.scaled(boundedSize(view.size(), maxPixelSize), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

ScreenshotThumbnailCache::ScreenshotThumbnailCache(Decoder decoder, qsizetype byteLimit, int countLimit)
    : m_decoder(std::move(decoder))
    , m_byteLimit(byteLimit)
    , m_countLimit(countLimit)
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
    if (!QFileInfo(path).isFile())
        return {};
    if (looksLikeHeif(path))
        return decodeHeif(path, maxPixelSize);

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid())
        // Scaling while reading lets JPEG decode at a fraction of its size.
        reader.setScaledSize(boundedSize(size, maxPixelSize));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > maxPixelSize || image.height() > maxPixelSize)
        image = image.scaled(boundedSize(image.size(), maxPixelSize), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ScreenshotThumbnailCache::thumbnail(const QUrl &url)
{
    {
        QMutexLocker lock(&m_mutex);
        if (const auto it = m_index.constFind(url); it != m_index.cend()) {
            m_lru.splice(m_lru.end(), m_lru, *it);
            return (*it)->second;
        }
    }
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
    m_lru.emplace_back(url, image);
    m_index.insert(url, std::prev(m_lru.end()));
    m_bytes += image.sizeInBytes();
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

QFuture<QImage> ScreenshotThumbnailCache::thumbnailAsync(const QUrl &url)
{
    return QtConcurrent::run(&m_pool, [this, url] { return thumbnail(url); });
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
