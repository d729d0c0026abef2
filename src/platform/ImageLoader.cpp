#include "platform/ImageLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <libheif/heif.h>
#include <memory>

namespace brisolt {

namespace {

QSize bounded(QSize size, int maxPixelSize)
{
    if (maxPixelSize <= 0 || (size.width() <= maxPixelSize && size.height() <= maxPixelSize))
        return size;
    return size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;

Handle primaryHandle(const Context &ctx, const QString &path)
{
    Handle none(nullptr, &heif_image_handle_release);
    if (!ctx || heif_context_read_from_file(ctx.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return none;
    heif_image_handle *raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok)
        return none;
    return Handle(raw, &heif_image_handle_release);
}

// libheif applies the container's rotation and mirroring while decoding,
// which is where HEIF keeps its orientation.
QImage loadHeif(const QString &path, int maxPixelSize)
{
    const Context ctx(heif_context_alloc(), &heif_context_free);
    const Handle handle = primaryHandle(ctx, path);
    if (!handle)
        return {};
    heif_image *raw = nullptr;
    if (heif_decode_image(handle.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, &heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!data || width <= 0 || height <= 0)
        return {};
    // The view borrows libheif's buffer: copy (or scale) before it is released.
    const QImage view(data, width, height, stride, QImage::Format_RGBA8888);
    const QSize target = bounded(view.size(), maxPixelSize);
    const QImage owned = target == view.size() ? view.copy()
                                               : view.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return owned.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

bool ImageLoader::isHeif(const QString &path)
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

QImage ImageLoader::load(const QString &path, int maxPixelSize)
{
    if (!QFileInfo(path).isFile())
        return {};
    if (isHeif(path))
        return loadHeif(path, maxPixelSize);

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (maxPixelSize > 0 && stored.isValid()) {
        // The reader scales before turning, so bound the stored size; either
        // way round its longer side is the same. JPEG then decodes at a fraction.
        const QSize target = bounded(stored, maxPixelSize);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    const QSize target = bounded(image.size(), maxPixelSize);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QSize> ImageLoader::pixelSize(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    if (isHeif(path)) {
        const Context ctx(heif_context_alloc(), &heif_context_free);
        const Handle handle = primaryHandle(ctx, path);
        if (!handle)
            return std::nullopt;
        // The size before the container's rotation, as for every other format.
        const QSize size(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get()));
        if (size.width() < 0 || size.height() < 0)
            return std::nullopt;
        return size;
    }
    QImageReader reader(path);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return size;
}

} // namespace brisolt
