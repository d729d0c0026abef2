/*
 * Decodes the primary picture of a HEIF file through libheif, into colour at full or reduced size
 * or into a grey copy. A Picture reads the file and the primary picture's size when it is built.
 * decode() must succeed before colour() or grey() give anything, since both return a null image
 * without a decoded image. decode() keeps pointers to the decoded R, G, B and optional alpha
 * planes, and every output is built from them one row at a time through rgbaRow.
 */
#include "platform/HeifDecode.h"

#include "platform/BoxScaler.h"
#include "platform/HeifReader.h"
#include "platform/ImageLimits.h"
#include "platform/WhiteGround.h"

#include <QFile>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brisolt::HeifDecode {

namespace {

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

// Gives an empty handle when the context could not be allocated, the file cannot be read or it has
// no primary picture; the path goes through QFile::encodeName so the library gets the file
// system's bytes.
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

struct Picture::Data {
    // Members are destroyed in reverse order, so the image goes first, then the handle, then the
    // context.
    Context ctx{heif_context_alloc(), &heif_context_free};
    Handle handle{nullptr, &heif_image_handle_release};
    QSize size;
    bool alpha = false;
    Image image{nullptr, &heif_image_release};
    // These point into `image`'s planes and hold only while it does; the alpha slot is filled only
    // when `alpha` is set.
    const uchar *planes[4] = {};
    int strides[4] = {};

    // Row `y` of the picture decoded, as 8-bit RGBA.
    void rgbaRow(int y, uchar *out) const
    {
        const uchar *red = planes[0] + qsizetype(y) * strides[0];
        const uchar *green = planes[1] + qsizetype(y) * strides[1];
        const uchar *blue = planes[2] + qsizetype(y) * strides[2];
        // Without an alpha plane every pixel is written fully opaque.
        const uchar *opacity = alpha ? planes[3] + qsizetype(y) * strides[3] : nullptr;
        for (int x = 0, width = size.width(); x < width; ++x, out += 4) {
            out[0] = red[x], out[1] = green[x], out[2] = blue[x];
            out[3] = opacity ? opacity[x] : 255;
        }
    }
};

Picture::Picture(const QString &path)
    : d(std::make_unique<Data>())
{
    d->handle = primaryHandle(d->ctx, path);
    if (d->handle)
        d->size = QSize(heif_image_handle_get_width(d->handle.get()), heif_image_handle_get_height(d->handle.get()));
}

Picture::~Picture() = default;

QSize Picture::size() const
{
    return d->size;
}

bool Picture::decode()
{
    // The pixel count is taken in qint64, so a 70000 by 70000 picture is refused rather than
    // overflowing int.
    if (!d->handle || !ImageLimits::believable(d->size) || qint64(d->size.width()) * d->size.height() > HeifReader::maxPixels)
        return false;
    const std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(heif_decoding_options_alloc(),
                                                                                                &heif_decoding_options_free);
    // Deep pictures come down to 8 bits, which the check below then asks of every plane.
    options->convert_hdr_to_8bit = 1;
    heif_image *raw = nullptr;
    if (heif_decode_image(d->handle.get(), &raw, heif_colorspace_RGB, heif_chroma_444, options.get()).code != heif_error_Ok)
        return false;
    d->image.reset(raw);
    d->alpha = heif_image_has_channel(raw, heif_channel_Alpha);
    const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    for (int c = 0; c < (d->alpha ? 4 : 3); ++c) {
        d->planes[c] = heif_image_get_plane_readonly(raw, channels[c], &d->strides[c]);
        // rgbaRow reads size.width() bytes from each row of each plane, so a plane that is not
        // 8-bit or not the handle's size fails the whole decode.
        if (!d->planes[c] || heif_image_get_bits_per_pixel_range(raw, channels[c]) != 8
            || heif_image_get_width(raw, channels[c]) != d->size.width() || heif_image_get_height(raw, channels[c]) != d->size.height())
            return false;
    }
    return !ImageLimits::stopping();
}

QImage Picture::colour(QSize target) const
{
    const QSize size = d->size;
    // The picture is only ever shrunk: an empty target, or one larger than the picture in either
    // direction, gives a null image.
    if (!d->image || target.isEmpty() || target.width() > size.width() || target.height() > size.height())
        return {};
    if (target == size) {
        QImage image(size, d->alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        if (image.isNull())
            return {};
        for (int y = 0; y < size.height(); ++y)
            d->rgbaRow(y, image.scanLine(y));
        // In what the other decodes hand back, converted in place.
        image.convertTo(d->alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        return image;
    }
    // Rows go to the scaler one at a time, so besides the result only one row buffer is held:
    // 16000 bytes for a picture 4000 wide.
    BoxScaler scaler(size, target);
    if (scaler.isNull())
        return {};
    std::vector<uchar> row(size_t(size.width()) * 4);
    for (int y = 0; y < size.height(); ++y) {
        d->rgbaRow(y, row.data());
        scaler.add(row.data());
    }
    return scaler.take();
}

QImage Picture::grey() const
{
    const QSize size = d->size;
    if (!d->image)
        return {};
    QImage grey(size, QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // A band at a time, so that what is made besides the grey copy stays small.
    constexpr int kBand = 256;
    QImage band(size.width(), kBand, d->alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (band.isNull())
        return {};
    for (int top = 0; top < size.height(); top += kBand) {
        // The last band may be shorter: a height of 600 gives bands of 256, 256 and 88 rows.
        const int rows = std::min(kBand, size.height() - top);
        for (int y = 0; y < rows; ++y)
            d->rgbaRow(top + y, band.scanLine(y));
        // This wraps only the band's first `rows` lines, without copying them, so a short last
        // band is not padded with stale rows.
        const QImage greyBand = greyOnWhiteGround(QImage(band.constBits(), band.width(), rows, band.bytesPerLine(), band.format()));
        if (greyBand.isNull() || ImageLimits::stopping())
            return {};
        for (int y = 0; y < rows; ++y)
            std::memcpy(grey.scanLine(top + y), greyBand.constScanLine(y), size_t(size.width()));
    }
    return grey;
}

} // namespace brisolt::HeifDecode
