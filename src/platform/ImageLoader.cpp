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

// libpng over one file, every kind of PNG handed out as rows of 8-bit RGBA.
// libpng reports a broken file by jumping back to the last setjmp: each call
// below that lets it read sets its own, and makes or drops no C++ object
// between it and the end of the reading.
class PngRows {
public:
    enum class Opened { notPng, broken, ok };

    PngRows() = default;
    PngRows(const PngRows &) = delete;
    PngRows &operator=(const PngRows &) = delete;
    ~PngRows()
    {
        if (m_png)
            png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
        if (m_file)
            std::fclose(m_file);
    }

    // Reads the signature and the header.
    Opened open(const QString &path)
    {
        m_file = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (!m_file)
            return Opened::notPng;
        png_byte signature[8];
        if (std::fread(signature, 1, 8, m_file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
            return Opened::notPng;
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &failed, &warned);
        m_info = m_png ? png_create_info_struct(m_png) : nullptr;
        if (!m_info || !readHeader())
            return Opened::broken;
        return Opened::ok;
    }

    QSize size() const { return {int(m_width), int(m_height)}; }
    int colorType() const { return m_colorType; }
    int bitDepth() const { return m_bitDepth; }
    bool interlaced() const { return m_interlace != PNG_INTERLACE_NONE; }

    // From here on each row comes as 8-bit RGBA, four bytes a pixel.
    bool expandToRgba()
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_set_expand(m_png); // palette to RGB, grey below 8 bits to 8, transparency to alpha
        png_set_scale_16(m_png);
        png_set_gray_to_rgb(m_png);
        png_set_filler(m_png, 0xff, PNG_FILLER_AFTER);
        png_read_update_info(m_png, m_info);
        return png_get_rowbytes(m_png, m_info) == png_size_t(m_width) * 4;
    }

    // The next `count` rows, `stride` bytes apart. False when the file is
    // broken or ends early.
    bool read(uchar *rows, int count, qsizetype stride)
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        for (int i = 0; i < count; ++i)
            png_read_row(m_png, rows + qsizetype(i) * stride, nullptr);
        return true;
    }

private:
    [[noreturn]] static void failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void warned(png_structp, png_const_charp) {}

    bool readHeader()
    {
        if (setjmp(png_jmpbuf(m_png)))
            return false;
        png_init_io(m_png, m_file);
        png_set_sig_bytes(m_png, 8);
        png_read_info(m_png, m_info);
        m_width = png_get_image_width(m_png, m_info);
        m_height = png_get_image_height(m_png, m_info);
        m_colorType = png_get_color_type(m_png, m_info);
        m_bitDepth = png_get_bit_depth(m_png, m_info);
        m_interlace = png_get_interlace_type(m_png, m_info);
        return m_width > 0 && m_height > 0 && m_width <= 0x7fffffffu && m_height <= 0x7fffffffu;
    }

    FILE *m_file = nullptr;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    png_uint_32 m_width = 0;
    png_uint_32 m_height = 0;
    int m_colorType = 0;
    int m_bitDepth = 0;
    int m_interlace = 0;
};

// Qt's PNG reader scales while reading only 8-bit colour without
// interlacing. Every other PNG (16-bit, palette, grey, fewer bits) it decodes
// whole first, at up to eight bytes a pixel, which its allocation limit
// refuses for a large picture. Those are read here a row at a time and each
// band of rows averaged into the smaller picture: memory stays a few rows,
// whatever the picture's size and depth. Interlaced rows come in passes over
// the whole picture and cannot be read so; they are left to Qt.
bool qtScalesWhileReading(const PngRows &png)
{
    return png.interlaced()
        || (png.bitDepth() == 8
            && (png.colorType() == PNG_COLOR_TYPE_RGB || png.colorType() == PNG_COLOR_TYPE_RGBA
                || png.colorType() == PNG_COLOR_TYPE_GRAY_ALPHA));
}

// Nothing when the file is a PNG for Qt's reader (or no PNG); else the
// picture at `maxPixelSize`, null when it cannot be read.
std::optional<QImage> loadPngInRows(const QString &path, int maxPixelSize)
{
    PngRows png;
    switch (png.open(path)) {
    case PngRows::Opened::notPng: return std::nullopt;
    case PngRows::Opened::broken: return QImage();
    case PngRows::Opened::ok: break;
    }
    const QSize stored = png.size();
    const QSize target = bounded(stored, maxPixelSize);
    if (target == stored || qtScalesWhileReading(png))
        return std::nullopt;
    if (!png.expandToRgba())
        return QImage();

    QImage out(target, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return QImage();
    const int width = stored.width();
    const int height = stored.height();
    std::vector<uchar> row(static_cast<size_t>(width) * 4);
    std::vector<int> columnOf(static_cast<size_t>(width));
    std::vector<quint32> columnWidth(size_t(target.width()), 0);
    for (int x = 0; x < width; ++x) {
        columnOf[size_t(x)] = int(qint64(x) * target.width() / width);
        ++columnWidth[size_t(columnOf[size_t(x)])];
    }
    std::vector<quint64> sums(size_t(target.width()) * 4, 0);
    bool opaque = true;
    quint32 rowsInBand = 0;
    for (int y = 0; y < height; ++y) {
        if (!png.read(row.data(), 1, 0))
            return QImage(); // a broken file, found part-way
        const uchar *px = row.data();
        for (int x = 0; x < width; ++x, px += 4) {
            quint64 *sum = &sums[size_t(columnOf[size_t(x)]) * 4];
            const quint32 alpha = px[3];
            sum[0] += quint32(px[0]) * alpha;
            sum[1] += quint32(px[1]) * alpha;
            sum[2] += quint32(px[2]) * alpha;
            sum[3] += alpha;
        }
        ++rowsInBand;
        const int band = int(qint64(y) * target.height() / height);
        if (y + 1 < height && int(qint64(y + 1) * target.height() / height) == band)
            continue;
        // The band is complete: each target pixel is the mean of its source
        // pixels, premultiplied.
        uchar *line = out.scanLine(band);
        for (int c = 0; c < target.width(); ++c) {
            const quint64 count = quint64(columnWidth[size_t(c)]) * rowsInBand;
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

struct ImageRows::Source {
    enum class Mode { closed, png, whole, strips };
    Mode mode = Mode::closed;
    QString path;
    QSize size;
    int next = 0; // the first row not yet handed out
    PngRows png;
    QImage whole; // Mode::whole: the picture in grey
};

ImageRows::ImageRows(const QString &path)
    : m_source(std::make_unique<Source>())
{
    Source &s = *m_source;
    s.path = path;
    if (!regularFileStamp(path) || !plausible(path))
        return;
    switch (s.png.open(path)) {
    case PngRows::Opened::broken: return;
    case PngRows::Opened::notPng: break;
    case PngRows::Opened::ok:
        if (s.png.interlaced())
            break; // its rows come in passes over the whole picture
        if (believable(s.png.size()) && s.png.expandToRgba()) {
            s.size = s.png.size();
            s.mode = Source::Mode::png;
        }
        return;
    }

    const std::optional<QSize> stored = ImageLoader::pixelSize(path);
    if (!stored)
        return;
    if (qint64(stored->width()) * stored->height() > ImageLoader::fullDecodePixels() && !ImageLoader::isHeif(path)) {
        QImageReader reader(path);
        reader.setAutoTransform(false);
        // A turned picture would have to be read whole to be turned.
        if (reader.supportsOption(QImageIOHandler::ClipRect) && reader.transformation() == QImageIOHandler::TransformationNone) {
            s.size = *stored;
            s.mode = Source::Mode::strips;
            return;
        }
    }
    const QImage image = ImageLoader::loadWithin(path, ImageLoader::fullDecodePixels());
    if (image.isNull())
        return;
    s.whole = image.convertToFormat(QImage::Format_Grayscale8);
    s.size = s.whole.size();
    s.mode = s.whole.isNull() ? Source::Mode::closed : Source::Mode::whole;
}

ImageRows::~ImageRows() = default;

bool ImageRows::isOpen() const
{
    return m_source->mode != Source::Mode::closed;
}

QSize ImageRows::size() const
{
    return m_source->size;
}

QImage ImageRows::readGrey(int count)
{
    Source &s = *m_source;
    if (s.mode == Source::Mode::closed || count <= 0 || s.next >= s.size.height())
        return {};
    const int n = std::min(count, s.size.height() - s.next);
    const QRect rows(0, s.next, s.size.width(), n);
    QImage grey;
    switch (s.mode) {
    case Source::Mode::closed: break;
    case Source::Mode::png: {
        QImage rgba(rows.size(), QImage::Format_RGBA8888);
        if (!rgba.isNull() && s.png.read(rgba.bits(), n, rgba.bytesPerLine()))
            grey = rgba.convertToFormat(QImage::Format_Grayscale8);
        break;
    }
    case Source::Mode::whole:
        grey = s.whole.copy(rows);
        if (rows.bottom() + 1 == s.size.height())
            s.whole = QImage();
        break;
    case Source::Mode::strips: {
        // Each strip is a read of its own: the decoder passes over the rows
        // above it without keeping them.
        QImageReader reader(s.path);
        reader.setAutoTransform(false);
        reader.setClipRect(rows);
        const QImage strip = reader.read();
        if (strip.size() == rows.size())
            grey = strip.convertToFormat(QImage::Format_Grayscale8);
        break;
    }
    }
    if (grey.isNull()) {
        s.mode = Source::Mode::closed;
        s.whole = QImage();
        return {};
    }
    s.next += n;
    return grey;
}

} // namespace brisolt
