#include "platform/HeifReader.h"

#include "platform/BoxScaler.h"
#include "platform/DecodeBudget.h"
#include "platform/ImageLimits.h"

#include <QFile>

#include <libheif/heif.h>
#include <memory>

namespace brisolt::HeifReader {

namespace {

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

} // namespace

// libheif applies the container's rotation and mirroring while decoding,
// which is where HEIF keeps its orientation.
QImage load(const QString &path, int maxPixelSize)
{
    const Context ctx(heif_context_alloc(), &heif_context_free);
    const Handle handle = primaryHandle(ctx, path);
    if (!handle)
        return {};
    // libheif decodes the whole picture, and its own limit (per side) lets
    // a header claim gigabytes: hold it to what Qt allows its readers.
    const QSize claimed(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (!ImageLimits::believable(claimed) || qint64(claimed.width()) * claimed.height() > ImageLimits::fullDecodePixels())
        return {};
    // The decoder's own pictures, the planes as decoded, the picture in RGBA
    // and its copy: about ten bytes a pixel at their most, measured here.
    const DecodeBudget::Share share = DecodeBudget::take(qint64(claimed.width()) * claimed.height() * 10);
    if (!share.granted())
        return {};
    heif_image *raw = nullptr;
    if (heif_decode_image(handle.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code != heif_error_Ok)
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
    const QSize target = boundedSize(view.size(), maxPixelSize);
    const QImage owned = target == view.size() ? view.copy() : view.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return owned.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QSize> size(const QString &path)
{
    const Context ctx(heif_context_alloc(), &heif_context_free);
    const Handle handle = primaryHandle(ctx, path);
    if (!handle)
        return std::nullopt;
    return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
}

} // namespace brisolt::HeifReader
