#include "platform/HeifReader.h"

#include "platform/BoxScaler.h"
#include "platform/DecodeBudget.h"
#include "platform/ImageLimits.h"
#include "platform/WhiteGround.h"

#include <QFile>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace brisolt::HeifReader {

namespace {

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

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

// The primary picture of one file, decoded whole into planes of 8-bit red,
// green and blue (and alpha where it has it); libheif applies the
// container's rotation and mirroring while decoding, which is where HEIF
// keeps its orientation. Planes, not interleaved pixels: for a picture in
// tiles (as phones store theirs) libheif then turns each tile into RGB as it
// comes, and holds three bytes a pixel in all rather than six.
class Decode {
public:
    explicit Decode(const QString &path)
        : m_ctx(heif_context_alloc(), &heif_context_free)
        , m_handle(primaryHandle(m_ctx, path))
    {
        if (m_handle)
            m_size = QSize(heif_image_handle_get_width(m_handle.get()), heif_image_handle_get_height(m_handle.get()));
    }

    // As seen; invalid when the file cannot be read.
    QSize size() const { return m_size; }
    bool hasAlpha() const { return m_alpha; }

    // Decodes it, holding a share of the decode budget for the decode and
    // for `madeBytes` made from it for as long as this lives. False when it
    // cannot be read, or has more than maxPixels: libheif's own limit (per
    // side) lets a header claim gigabytes.
    bool decode(qint64 madeBytes)
    {
        if (!m_handle || !ImageLimits::believable(m_size) || qint64(m_size.width()) * m_size.height() > maxPixels)
            return false;
        m_share = DecodeBudget::take(qint64(m_size.width()) * m_size.height() * decodingBytes + madeBytes);
        if (!m_share.granted())
            return false;
        const std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(heif_decoding_options_alloc(),
                                                                                                    &heif_decoding_options_free);
        options->convert_hdr_to_8bit = 1;
        heif_image *raw = nullptr;
        if (heif_decode_image(m_handle.get(), &raw, heif_colorspace_RGB, heif_chroma_444, options.get()).code != heif_error_Ok)
            return false;
        m_image.reset(raw);
        m_alpha = heif_image_has_channel(raw, heif_channel_Alpha);
        const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
        for (int c = 0; c < (m_alpha ? 4 : 3); ++c) {
            m_planes[c] = heif_image_get_plane_readonly(raw, channels[c], &m_strides[c]);
            if (!m_planes[c] || heif_image_get_bits_per_pixel_range(raw, channels[c]) != 8
                || heif_image_get_width(raw, channels[c]) != m_size.width() || heif_image_get_height(raw, channels[c]) != m_size.height())
                return false;
        }
        return !ImageLimits::stopping();
    }

    // Row `y` of the picture decoded, as 8-bit RGBA.
    void rgbaRow(int y, uchar *out) const
    {
        const uchar *red = m_planes[0] + qsizetype(y) * m_strides[0];
        const uchar *green = m_planes[1] + qsizetype(y) * m_strides[1];
        const uchar *blue = m_planes[2] + qsizetype(y) * m_strides[2];
        const uchar *alpha = m_alpha ? m_planes[3] + qsizetype(y) * m_strides[3] : nullptr;
        for (int x = 0, width = m_size.width(); x < width; ++x, out += 4) {
            out[0] = red[x], out[1] = green[x], out[2] = blue[x];
            out[3] = alpha ? alpha[x] : 255;
        }
    }

private:
    Context m_ctx;
    Handle m_handle;
    QSize m_size;
    bool m_alpha = false;
    DecodeBudget::Share m_share;
    Image m_image{nullptr, &heif_image_release};
    const uchar *m_planes[4] = {};
    int m_strides[4] = {};
};

} // namespace

QImage load(const QString &path, int maxPixelSize)
{
    Decode decode(path);
    const QSize size = decode.size();
    const QSize target = boundedSize(size, maxPixelSize);
    if (!decode.decode(qint64(target.width()) * target.height() * 4))
        return {};
    if (target == size) {
        QImage image(size, decode.hasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        if (image.isNull())
            return {};
        for (int y = 0; y < size.height(); ++y)
            decode.rgbaRow(y, image.scanLine(y));
        // In what the other decodes hand back, converted in place.
        image.convertTo(decode.hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        return image;
    }
    BoxScaler scaler(size, target);
    if (scaler.isNull())
        return {};
    std::vector<uchar> row(size_t(size.width()) * 4);
    for (int y = 0; y < size.height(); ++y) {
        decode.rgbaRow(y, row.data());
        scaler.add(row.data());
    }
    return scaler.take();
}

QImage loadGrey(const QString &path)
{
    Decode decode(path);
    const QSize size = decode.size();
    if (!decode.decode(qint64(size.width()) * size.height()))
        return {};
    QImage grey(size, QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // A band at a time, so that what is made besides the grey copy stays small.
    constexpr int kBand = 256;
    QImage band(size.width(), kBand, decode.hasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (band.isNull())
        return {};
    for (int top = 0; top < size.height(); top += kBand) {
        const int rows = std::min(kBand, size.height() - top);
        for (int y = 0; y < rows; ++y)
            decode.rgbaRow(top + y, band.scanLine(y));
        const QImage greyBand = greyOnWhiteGround(QImage(band.constBits(), band.width(), rows, band.bytesPerLine(), band.format()));
        if (greyBand.isNull() || ImageLimits::stopping())
            return {};
        for (int y = 0; y < rows; ++y)
            std::memcpy(grey.scanLine(top + y), greyBand.constScanLine(y), size_t(size.width()));
    }
    return grey;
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
