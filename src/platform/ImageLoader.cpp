#include "platform/ImageLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QtEndian>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <libheif/heif.h>
#include <memory>
#include <png.h>
#include <sys/stat.h>
#include <vector>

namespace brisolt {

namespace {

struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

// Nothing for anything but a regular file (links are followed).
std::optional<FileStamp> regularFileStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Decodes that failed, by path and size bound, with the file's stamp at the
// time: the same file is not decoded again until it changes.
class FailedDecodes {
public:
    bool contains(const QString &path, int bound, const FileStamp &stamp) const
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_failed.constFind({path, bound});
        return it != m_failed.cend() && *it == stamp;
    }

    void remember(const QString &path, int bound, const FileStamp &stamp)
    {
        QMutexLocker lock(&m_mutex);
        // A folder of broken files must not grow this without end; starting
        // over costs one more decode of each.
        if (m_failed.size() >= kLimit)
            m_failed.clear();
        m_failed.insert({path, bound}, stamp);
    }

private:
    static constexpr qsizetype kLimit = 4096;
    mutable QMutex m_mutex;
    QHash<std::pair<QString, int>, FileStamp> m_failed;
};

// Never destroyed: decodes may still run on pool threads while the program ends.
FailedDecodes &failedDecodes()
{
    static FailedDecodes *failed = new FailedDecodes;
    return *failed;
}

bool believable(QSize size)
{
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= ImageLoader::maxPixels;
}

// Walks the chunk headers, never their data. libpng allocates what a chunk
// claims before reading it, so a few bytes claiming two gigabytes would cost
// two gigabytes at every decode; here no chunk may reach past the file's end,
// and the header must come first with a believable size.
bool plausiblePng(QFile &file)
{
    const qint64 size = file.size();
    qint64 at = 8; // the signature
    bool sawHeader = false;
    while (at + 8 <= size) {
        if (!file.seek(at))
            return false;
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArrayView type(head.constData() + 4, 4);
        if (length > 0x7fffffffu || at + 12 + qint64(length) > size)
            return false;
        if (!sawHeader) {
            const QByteArray dimensions = file.read(8);
            if (type != "IHDR" || length != 13 || dimensions.size() < 8)
                return false;
            const quint32 width = qFromBigEndian<quint32>(dimensions.constData());
            const quint32 height = qFromBigEndian<quint32>(dimensions.constData() + 4);
            if (width > 0x7fffffffu || height > 0x7fffffffu || !believable(QSize(int(width), int(height))))
                return false;
            sawHeader = true;
        } else if (type == "IEND") {
            return true;
        }
        at += 12 + qint64(length);
    }
    // Cut short: the decoder fails at the end on its own, having been
    // promised nothing the file lacks.
    return sawHeader;
}

// Whether the file's headers may be handed to a decoder (see plausiblePng).
bool plausible(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.read(8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8))
        return plausiblePng(file);
    return true;
}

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
    // libheif decodes the whole picture, and its own limit (per side) lets
    // a header claim gigabytes: hold it to what Qt allows its readers.
    const QSize claimed(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (!believable(claimed) || qint64(claimed.width()) * claimed.height() > ImageLoader::fullDecodePixels())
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
    const QSize target = bounded(view.size(), maxPixelSize);
    const QImage owned = target == view.size() ? view.copy() : view.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return owned.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Qt's PNG reader scales while reading only 8-bit colour without
// interlacing. Every other PNG (16-bit, palette, grey, fewer bits) it decodes
// whole first, at up to eight bytes a pixel, which its allocation limit
// refuses for a large picture. Those are read here a row at a time and each
// band of rows averaged into the smaller picture: memory stays a few rows,
// whatever the picture's size and depth. Interlaced rows come in passes over
// the whole picture and cannot be read so; they are left to Qt.
struct PngReading {
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReading()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarned(png_structp, png_const_charp)
{
}

bool qtScalesWhileReading(int colorType, int bitDepth, int interlace)
{
    return interlace != PNG_INTERLACE_NONE
        || (bitDepth == 8
            && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGBA || colorType == PNG_COLOR_TYPE_GRAY_ALPHA));
}

// Nothing when the file is a PNG for Qt's reader (or no PNG); else the
// picture at `maxPixelSize`, null when it cannot be read. No C++ object is
// made or dropped between setjmp and the end of the reading: libpng's
// errors jump back past its own frames only.
std::optional<QImage> loadPngInRows(const QString &path, int maxPixelSize)
{
    PngReading r;
    r.file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!r.file)
        return std::nullopt;
    png_byte signature[8];
    if (std::fread(signature, 1, 8, r.file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return std::nullopt;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngFailed, &pngWarned);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.info)
        return QImage();
    QImage out;
    std::vector<png_byte> row;
    std::vector<int> columnOf;
    std::vector<quint64> sums;
    std::vector<quint32> columnWidth;
    if (setjmp(png_jmpbuf(r.png)))
        return QImage(); // a broken file, found part-way
    png_init_io(r.png, r.file);
    png_set_sig_bytes(r.png, 8);
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    const int colorType = png_get_color_type(r.png, r.info);
    const int bitDepth = png_get_bit_depth(r.png, r.info);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return QImage();
    const QSize stored{int(width), int(height)};
    const QSize target = bounded(stored, maxPixelSize);
    if (target == stored || qtScalesWhileReading(colorType, bitDepth, png_get_interlace_type(r.png, r.info)))
        return std::nullopt;

    // Every kind of PNG as 8-bit RGBA.
    png_set_expand(r.png); // palette to RGB, grey below 8 bits to 8, transparency to alpha
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != png_size_t(width) * 4)
        return QImage();

    out = QImage(target, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return QImage();
    row.resize(png_size_t(width) * 4);
    columnOf.resize(width);
    columnWidth.assign(target.width(), 0);
    for (png_uint_32 x = 0; x < width; ++x) {
        columnOf[x] = int(quint64(x) * quint64(target.width()) / width);
        ++columnWidth[columnOf[x]];
    }
    sums.assign(size_t(target.width()) * 4, 0);
    bool opaque = true;
    quint32 rowsInBand = 0;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(r.png, row.data(), nullptr);
        const png_byte *px = row.data();
        for (png_uint_32 x = 0; x < width; ++x, px += 4) {
            quint64 *sum = &sums[size_t(columnOf[x]) * 4];
            const quint32 alpha = px[3];
            sum[0] += quint32(px[0]) * alpha;
            sum[1] += quint32(px[1]) * alpha;
            sum[2] += quint32(px[2]) * alpha;
            sum[3] += alpha;
        }
        ++rowsInBand;
        const int band = int(quint64(y) * quint64(target.height()) / height);
        if (y + 1 < height && int(quint64(y + 1) * quint64(target.height()) / height) == band)
            continue;
        // The band is complete: each target pixel is the mean of its source
        // pixels, premultiplied.
        uchar *line = out.scanLine(band);
        for (int c = 0; c < target.width(); ++c) {
            const quint64 count = quint64(columnWidth[c]) * rowsInBand;
            quint64 *sum = &sums[size_t(c) * 4];
            for (int k = 0; k < 3; ++k)
                line[c * 4 + k] = uchar((sum[k] + count * 255 / 2) / (count * 255));
            line[c * 4 + 3] = uchar((sum[3] + count / 2) / count);
            opaque = opaque && line[c * 4 + 3] == 255;
            sum[0] = sum[1] = sum[2] = sum[3] = 0;
        }
        rowsInBand = 0;
    }
    // What the other decodes hand back, converted in place.
    out.convertTo(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    return out;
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
    return brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim" || brand == "heis" || brand == "hevc"
        || brand == "hevx";
}

namespace {

QImage decodeFile(const QString &path, int maxPixelSize)
{
    if (!plausible(path))
        return {};
    if (ImageLoader::isHeif(path))
        return loadHeif(path, maxPixelSize);
    if (maxPixelSize > 0) {
        if (std::optional<QImage> png = loadPngInRows(path, maxPixelSize))
            return *png;
    }

    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !believable(stored))
        return {};
    // Qt scales a 1-bit picture (a PNG of one or two flat colours, as image
    // editors write them) into black, in the reader and in QImage alike: such
    // a picture is read whole and scaled from full colour.
    const QImage::Format stores = reader.imageFormat();
    const bool oneBit = stores == QImage::Format_Mono || stores == QImage::Format_MonoLSB;
    if (maxPixelSize > 0 && stored.isValid() && !oneBit) {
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
    if (target != image.size()) {
        if (image.depth() == 1) {
            // Nearest-neighbour keeps its colours; the last step is smoothed
            // from full colour, made no larger than it needs to be.
            const QSize near = (target * 2).boundedTo(image.size());
            if (near != image.size())
                image = image.scaled(near, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        }
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace

qint64 ImageLoader::fullDecodePixels()
{
    const int megabytes = QImageReader::allocationLimit();
    return megabytes <= 0 ? maxPixels : std::min(maxPixels, qint64(megabytes) * 1024 * 1024 / 4);
}

QImage ImageLoader::load(const QString &path, int maxPixelSize)
{
    const std::optional<FileStamp> stamp = regularFileStamp(path);
    if (!stamp)
        return {};
    const int bound = std::max(0, maxPixelSize);
    if (failedDecodes().contains(path, bound, *stamp))
        return {};
    QImage image = decodeFile(path, bound);
    if (image.isNull())
        failedDecodes().remember(path, bound, *stamp);
    return image;
}

QImage ImageLoader::loadWithin(const QString &path, qint64 pixelBudget)
{
    int side = 0;
    if (const std::optional<QSize> size = pixelSize(path); size && pixelBudget > 0) {
        const qint64 pixels = qint64(size->width()) * size->height();
        if (pixels > pixelBudget) {
            const double scale = std::sqrt(double(pixelBudget) / double(pixels));
            side = std::max(1, int(std::max(size->width(), size->height()) * scale));
        }
    }
    return load(path, side);
}

std::optional<QSize> ImageLoader::pixelSize(const QString &path)
{
    if (!QFileInfo(path).isFile() || !plausible(path))
        return std::nullopt;
    if (isHeif(path)) {
        const Context ctx(heif_context_alloc(), &heif_context_free);
        const Handle handle = primaryHandle(ctx, path);
        if (!handle)
            return std::nullopt;
        // The size before the container's rotation, as for every other format.
        const QSize size(heif_image_handle_get_ispe_width(handle.get()), heif_image_handle_get_ispe_height(handle.get()));
        if (!believable(size))
            return std::nullopt;
        return size;
    }
    QImageReader reader(path);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || !believable(size))
        return std::nullopt;
    return size;
}

} // namespace brisolt
