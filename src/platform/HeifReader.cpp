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

// The primary picture of one file, decoded whole as 8-bit RGB, or RGBA
// where it has alpha; libheif applies the container's rotation and
// mirroring while decoding, which is where HEIF keeps its orientation.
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
    // libheif's own limit (per side) lets a header claim gigabytes.
    bool decodable() const
    {
        return m_handle && ImageLimits::believable(m_size) && qint64(m_size.width()) * m_size.height() <= maxPixels;
    }

    // The picture, holding a share of the decode budget for the decode and
    // for `madeBytes` made from it, as long as the picture is viewed. A view
    // of libheif's buffer, valid while this lives; null when it cannot be read.
    QImage view(qint64 madeBytes)
    {
        if (!decodable())
            return {};
        m_share = DecodeBudget::take(qint64(m_size.width()) * m_size.height() * decodingBytes + madeBytes);
        if (!m_share.granted())
            return {};
        const bool alpha = heif_image_handle_has_alpha_channel(m_handle.get());
        heif_image *raw = nullptr;
        if (heif_decode_image(m_handle.get(), &raw, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              nullptr)
                .code
            != heif_error_Ok)
            return {};
        m_image.reset(raw);
        const int width = heif_image_get_width(raw, heif_channel_interleaved);
        const int height = heif_image_get_height(raw, heif_channel_interleaved);
        int stride = 0;
        const uint8_t *data = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
        if (!data || width <= 0 || height <= 0 || ImageLimits::stopping())
            return {};
        return QImage(data, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    }

private:
    Context m_ctx;
    Handle m_handle;
    QSize m_size;
    DecodeBudget::Share m_share;
    Image m_image{nullptr, &heif_image_release};
};

} // namespace

QImage load(const QString &path, int maxPixelSize)
{
    Decode decode(path);
    const QSize target = boundedSize(decode.size(), maxPixelSize);
    const QImage view = decode.view(qint64(target.width()) * target.height() * 4);
    if (view.isNull())
        return {};
    // Scaled from libheif's rows, a copy of none of it.
    if (target != view.size()) {
        BoxScaler scaler(view.size(), target);
        if (scaler.isNull())
            return {};
        const bool alpha = view.format() == QImage::Format_RGBA8888;
        std::vector<uchar> rgba(alpha ? 0 : size_t(view.width()) * 4);
        for (int y = 0; y < view.height(); ++y) {
            if (alpha) {
                scaler.add(view.constScanLine(y));
                continue;
            }
            const uchar *in = view.constScanLine(y);
            for (int x = 0; x < view.width(); ++x, in += 3) {
                uchar *out = rgba.data() + size_t(x) * 4;
                out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
            }
            scaler.add(rgba.data());
        }
        return scaler.take();
    }
    // The view borrows libheif's buffer: converted before it is released.
    return view.convertToFormat(view.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

QImage loadGrey(const QString &path)
{
    Decode decode(path);
    const QSize size = decode.size();
    const QImage view = decode.view(qint64(size.width()) * size.height());
    if (view.isNull())
        return {};
    QImage grey(view.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // A band at a time, so that what is made besides the grey copy stays small.
    constexpr int kBand = 256;
    for (int top = 0; top < view.height(); top += kBand) {
        const int rows = std::min(kBand, view.height() - top);
        const QImage band = greyOnWhiteGround(QImage(view.constScanLine(top), view.width(), rows, view.bytesPerLine(), view.format()));
        if (band.isNull() || ImageLimits::stopping())
            return {};
        for (int y = 0; y < rows; ++y)
            std::memcpy(grey.scanLine(top + y), band.constScanLine(y), size_t(view.width()));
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
