#include "platform/ImageLoader.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <libheif/heif.h>
#include <memory>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace brisolt {

namespace {

// Text recognition is what reads every row of a picture, so a TIFF that
// cannot be read in bands is told among its messages.
Q_LOGGING_CATEGORY(lcBands, "org.brisolt.Brisolt.ocr", QtInfoMsg)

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

// Averages rows of 8-bit RGBA (alpha not premultiplied), given top down, into
// a smaller picture: each of its pixels is the mean of the source pixels it
// covers, weighted by their alpha. Memory stays a row of sums, whatever the
// source's height.
class BoxScaler {
public:
    BoxScaler(QSize source, QSize target)
        : m_source(source)
        , m_target(target)
        , m_out(target, QImage::Format_RGBA8888_Premultiplied)
        , m_columnOf(size_t(source.width()))
        , m_columnWidth(size_t(target.width()), 0)
        , m_sums(size_t(target.width()) * 4, 0)
    {
        for (int x = 0; x < source.width(); ++x) {
            m_columnOf[size_t(x)] = int(qint64(x) * target.width() / source.width());
            ++m_columnWidth[size_t(m_columnOf[size_t(x)])];
        }
    }

    bool isNull() const { return m_out.isNull(); }

    // The next row of the source, as bytes of red, green, blue and alpha.
    void add(const uchar *rgba)
    {
        accumulate([rgba](int x, quint32 *rgbaSum) {
            const uchar *px = rgba + qsizetype(x) * 4;
            const quint32 alpha = px[3];
            rgbaSum[0] = px[0] * alpha;
            rgbaSum[1] = px[1] * alpha;
            rgbaSum[2] = px[2] * alpha;
            rgbaSum[3] = alpha;
        });
    }
    // The same, as 32-bit pixels with their colours premultiplied or not.
    void add(const QRgb *argb, bool premultiplied)
    {
        const quint32 scale = premultiplied ? 255 : 0;
        accumulate([argb, scale](int x, quint32 *rgbaSum) {
            const QRgb px = argb[x];
            const quint32 alpha = quint32(qAlpha(px));
            const quint32 weight = scale ? scale : alpha;
            rgbaSum[0] = quint32(qRed(px)) * weight;
            rgbaSum[1] = quint32(qGreen(px)) * weight;
            rgbaSum[2] = quint32(qBlue(px)) * weight;
            rgbaSum[3] = alpha;
        });
    }

private:
    // Adds a row whose pixel x `weighed` gives as its colours times its alpha
    // (out of 255), and its alpha.
    template<typename Weighed>
    void accumulate(Weighed weighed)
    {
        const int *columnOf = m_columnOf.data();
        quint64 *sums = m_sums.data();
        quint32 pixel[4];
        for (int x = 0, width = m_source.width(); x < width; ++x) {
            weighed(x, pixel);
            quint64 *sum = sums + qsizetype(columnOf[x]) * 4;
            sum[0] += pixel[0];
            sum[1] += pixel[1];
            sum[2] += pixel[2];
            sum[3] += pixel[3];
        }
        ++m_rowsInBand;
        const int y = m_y++;
        const int band = int(qint64(y) * m_target.height() / m_source.height());
        if (y + 1 < m_source.height() && int(qint64(y + 1) * m_target.height() / m_source.height()) == band)
            return;
        // The band is complete: each target pixel is the mean of its source
        // pixels, premultiplied.
        uchar *line = m_out.scanLine(band);
        for (int c = 0; c < m_target.width(); ++c) {
            const quint64 count = quint64(m_columnWidth[size_t(c)]) * m_rowsInBand;
            quint64 *sum = &m_sums[size_t(c) * 4];
            for (int k = 0; k < 3; ++k)
                line[c * 4 + k] = uchar((sum[k] + count * 255 / 2) / (count * 255));
            line[c * 4 + 3] = uchar((sum[3] + count / 2) / count);
            m_opaque = m_opaque && line[c * 4 + 3] == 255;
            sum[0] = sum[1] = sum[2] = sum[3] = 0;
        }
        m_rowsInBand = 0;
    }

public:
    // Once every row is in: in what the other decodes hand back, converted in place.
    QImage take()
    {
        m_out.convertTo(m_opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        return std::move(m_out);
    }

private:
    QSize m_source;
    QSize m_target;
    QImage m_out;
    std::vector<int> m_columnOf;
    std::vector<quint32> m_columnWidth;
    std::vector<quint64> m_sums;
    int m_y = 0;
    quint32 m_rowsInBand = 0;
    bool m_opaque = true;
};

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
    BoxScaler scaler(stored, target);
    if (scaler.isNull())
        return QImage();
    std::vector<uchar> row(size_t(stored.width()) * 4);
    for (int y = 0; y < stored.height(); ++y) {
        if (!png.read(row.data(), 1, 0))
            return QImage(); // a broken file, found part-way
        scaler.add(row.data());
    }
    return scaler.take();
}

bool isTiff(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // Classic and BigTIFF, either byte order.
    return head == QByteArrayView("II*\0", 4) || head == QByteArrayView("MM\0*", 4) || head == QByteArrayView("II+\0", 4)
        || head == QByteArrayView("MM\0+", 4);
}

// libtiff over one file, handing out bands of rows as 32-bit pixels: upright
// (a flipped or mirrored picture turned back; one turned a quarter cannot be
// read so), or as stored, for a caller that turns what it makes of them.
//
// Grey, RGB and 8-bit palette colour of 8 or 16 bits a sample in strips are
// read a row at a time: libtiff decodes a strip row by row, so memory stays a
// row whatever the strips' height. Their rows are read upright from the top
// down; a picture stored bottom up, from the bottom of the file up, a window
// of rows at a time, each window decoded from the start of its strip (a
// single strip too tall for that to end is not read so). Anything else
// (tiles, fewer bits, YCbCr, CMYK, separate planes) goes through libtiff's
// own conversion to RGBA, which decodes whole strips or a band's row of
// tiles: those may not be large.
//
// No picture wider than kWidestRow is read, so every row and band is bounded
// before anything is allocated: a few bytes of header may claim a row of
// gigabytes.
class TiffRows {
public:
    enum class Order { upright, stored };
    // Read in bands; or a layout these bands cannot give (Qt's reader, which
    // decodes whole, may); or not to be read at all (broken, or too large).
    enum class Opened { ok, cannot, refused };

    // The text recognition engine takes no picture wider than this, and one
    // is shown far narrower.
    static constexpr int kWidestRow = 32767;

    TiffRows() = default;
    TiffRows(const TiffRows &) = delete;
    TiffRows &operator=(const TiffRows &) = delete;
    ~TiffRows()
    {
        if (m_converting)
            TIFFRGBAImageEnd(&m_rgba);
        if (m_tiff)
            TIFFClose(m_tiff);
    }

    Opened open(const QString &path, Order order)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Opened::refused;
        const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
        if (!options) {
            ::close(fd);
            return Opened::refused;
        }
        // A lying header may make libtiff ask for any amount at once.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &failed, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &warned, nullptr);
        // Not mapped: a file cut short while it is read would end the program
        // with SIGBUS. Named "picture" in libtiff's messages, which must not
        // carry the file's name.
        m_tiff = TIFFFdOpenExt(fd, "picture", "rm", options.get());
        if (!m_tiff) {
            ::close(fd); // libtiff closes it only once it has opened
            return Opened::refused;
        }
        uint32_t width = 0;
        uint32_t height = 0;
        if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height) || width > 0x7fffffffu
            || height > 0x7fffffffu || !believable(QSize(int(width), int(height))))
            return Opened::refused;
        if (width > uint32_t(kWidestRow)) {
            qCInfo(lcBands, "TIFF of %u pixels a row is too wide to be read", width);
            return Opened::refused;
        }
        m_size = QSize(int(width), int(height));
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ORIENTATION, &m_orientation);
        // As Qt's reader takes it: a value of no meaning leaves the picture as stored.
        if (m_orientation < ORIENTATION_TOPLEFT || m_orientation > ORIENTATION_LEFTBOT)
            m_orientation = ORIENTATION_TOPLEFT;
        if (order == Order::upright) {
            // A turned picture would have to be read whole to be turned.
            if (m_orientation > ORIENTATION_BOTLEFT)
                return Opened::cannot;
            m_fromBottom = m_orientation == ORIENTATION_BOTRIGHT || m_orientation == ORIENTATION_BOTLEFT;
            m_mirrored = m_orientation == ORIENTATION_TOPRIGHT || m_orientation == ORIENTATION_BOTRIGHT;
        }
        if (openRows())
            return Opened::ok;
        return openConverted(order) ? Opened::ok : Opened::cannot;
    }

    // As stored, which for rows read upright is also as seen: a picture
    // turned a quarter is not read so.
    QSize size() const { return m_size; }
    // The orientation tag, for a caller of stored rows to turn them.
    uint16_t orientation() const { return m_orientation; }

    QColorSpace colorSpace() const
    {
        uint32_t length = 0;
        const void *profile = nullptr;
        if (!TIFFGetField(m_tiff, TIFFTAG_ICCPROFILE, &length, &profile) || !profile || length == 0)
            return {};
        return QColorSpace::fromIccProfile(QByteArray(static_cast<const char *>(profile), qsizetype(length)));
    }

    // What bands come in: what Qt's own TIFF reader gives, whose conversion
    // to grey weighs the colours as the whole decode's does (Qt's byte-order
    // RGBA formats take another weighting).
    QImage::Format format() const
    {
        if (m_converting || m_premultiplied)
            return QImage::Format_ARGB32_Premultiplied;
        return m_alpha < 0 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
    }

    // Rows first .. first + count - 1 into the first rows of `band`. The band
    // is made anew only when it is not of format() and the picture's width
    // or has fewer rows, so that one serves every read. False when the file
    // is broken, and when the rows would take more than kLargestBand.
    bool read(int first, int count, QImage &band)
    {
        const int width = m_size.width();
        if (count <= 0 || first < 0 || first + count > m_size.height() || qint64(width) * count * 4 > kLargestBand)
            return false;
        if (band.format() != format() || band.width() != width || band.height() < count || band.bytesPerLine() != qsizetype(width) * 4) {
            band = QImage(width, count, format());
            if (band.isNull())
                return false;
        }
        return m_converting ? readConverted(first, count, band) : readRows(first, count, band);
    }

private:
    // Far beyond what a strip of rows of any believable picture takes.
    static constexpr tmsize_t kLargestAllocation = tmsize_t(256) << 20;
    // What libtiff's RGBA conversion may decode at once: a strip, or a tile.
    static constexpr uint64_t kLargestChunk = uint64_t(64) << 20;
    static constexpr qint64 kLargestBand = qint64(64) << 20;
    // Rows of a picture stored bottom up, decoded at once below the band
    // asked for; a strip is decoded from its start at most this many times.
    static constexpr qint64 kWindowBytes = qint64(16) << 20;
    static constexpr qint64 kWindowsPerStrip = 32;

    static int failed(TIFF *, void *, const char *module, const char *format, va_list args)
    {
        qCWarning(lcBands, "TIFF: %s: %s", module ? module : "", qPrintable(QString::vasprintf(format, args)));
        return 1; // handled: nothing goes to stderr
    }
    // Unknown tags and the like: every camera has some.
    static int warned(TIFF *, void *, const char *module, const char *format, va_list args)
    {
        qCDebug(lcBands, "TIFF: %s: %s", module ? module : "", qPrintable(QString::vasprintf(format, args)));
        return 1;
    }

    bool openRows()
    {
        uint16_t bits = 0;
        uint16_t samples = 0;
        uint16_t photometric = 0;
        uint16_t planar = 0;
        uint16_t sampleFormat = 0;
        if (TIFFIsTiled(m_tiff) || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits)
            || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples)
            || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar)
            || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat)
            || !TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            return false;
        switch (photometric) {
        case PHOTOMETRIC_RGB: m_colours = 3; break;
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_PALETTE: m_colours = 1; break;
        default: return false;
        }
        if ((bits != 8 && bits != 16) || sampleFormat != SAMPLEFORMAT_UINT || (samples > 1 && planar != PLANARCONFIG_CONTIG)
            || samples < m_colours || samples > 16)
            return false;
        m_inverted = photometric == PHOTOMETRIC_MINISWHITE;
        if (photometric == PHOTOMETRIC_PALETTE && (bits != 8 || !readPalette()))
            return false;
        m_samples = samples;
        m_sampleBytes = bits / 8;
        uint16_t extras = 0;
        uint16_t *kinds = nullptr;
        if (samples > m_colours && TIFFGetField(m_tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && kinds) {
            if (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA) {
                m_alpha = m_colours;
                m_premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
            }
        }
        const uint64_t rowBytes = uint64_t(m_size.width()) * samples * m_sampleBytes;
        if (TIFFScanlineSize64(m_tiff) != rowBytes)
            return false;
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        m_rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, uint32_t(m_size.height()));
        if (m_fromBottom && qint64(m_rowsPerStrip) > kWindowsPerStrip * windowRows())
            return false;
        m_row.resize(size_t(rowBytes)); // at most a megabyte, the width being bounded
        return true;
    }

    // libtiff's own conversion takes a colour map of 8-bit values for one
    // written wrongly, as some writers do; so do these rows.
    bool readPalette()
    {
        uint16_t *red = nullptr;
        uint16_t *green = nullptr;
        uint16_t *blue = nullptr;
        if (!TIFFGetField(m_tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return false;
        bool eightBit = true;
        for (int i = 0; i < 256 && eightBit; ++i)
            eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
        const int shift = eightBit ? 0 : 8;
        m_palette.resize(256);
        for (int i = 0; i < 256; ++i)
            m_palette[size_t(i)] = qRgb(red[i] >> shift, green[i] >> shift, blue[i] >> shift);
        return true;
    }

    bool openConverted(Order order)
    {
        char message[1024] = {};
        const uint64_t chunk = TIFFIsTiled(m_tiff) ? TIFFTileSize64(m_tiff) : TIFFStripSize64(m_tiff);
        if (chunk == 0 || chunk > kLargestChunk || !TIFFRGBAImageOK(m_tiff, message)) {
            qCInfo(lcBands, "TIFF cannot be read in bands: %s", message[0] ? message : "its strips or tiles are too large");
            return false;
        }
        if (!TIFFRGBAImageBegin(&m_rgba, m_tiff, 1, message)) {
            qCWarning(lcBands, "TIFF: %s", message);
            return false;
        }
        m_converting = true;
        // libtiff turns rows from the orientation it takes the picture to
        // have to the one asked for: as stored, the two are made the same.
        if (order == Order::stored)
            m_rgba.orientation = ORIENTATION_TOPLEFT;
        m_rgba.req_orientation = ORIENTATION_TOPLEFT;
        return true;
    }

    int windowRows() const { return int(std::max<qint64>(1, kWindowBytes / (qint64(m_size.width()) * 4))); }

    bool readRows(int first, int count, QImage &band)
    {
        const int width = m_size.width();
        for (int y = 0; y < count; ++y) {
            auto *out = reinterpret_cast<QRgb *>(band.scanLine(y));
            if (m_fromBottom) {
                const QRgb *stored = windowRow(m_size.height() - 1 - (first + y), count);
                if (!stored)
                    return false;
                std::copy(stored, stored + width, out);
            } else {
                if (!decode(uint32_t(first + y)))
                    return false;
                convert(out);
            }
            if (m_mirrored)
                std::reverse(out, out + width);
        }
        return true;
    }

    // Stored row `row`, from the window of rows decoded last; when it is not
    // there, the window is decoded anew to end at it, for the rows above it
    // are the ones asked for next.
    const QRgb *windowRow(int row, int atLeast)
    {
        const qsizetype width = m_size.width();
        if (row < m_windowTop || row >= m_windowTop + m_windowHeight) {
            const int rows = std::max(atLeast, windowRows());
            m_windowTop = std::max(0, row - rows + 1);
            m_windowHeight = 0;
            m_window.resize(size_t(width) * size_t(rows));
            for (int r = m_windowTop; r <= row; ++r) {
                if (!decode(uint32_t(r)))
                    return nullptr;
                convert(m_window.data() + qsizetype(r - m_windowTop) * width);
            }
            m_windowHeight = row - m_windowTop + 1;
        }
        return m_window.data() + qsizetype(row - m_windowTop) * width;
    }

    // Decodes stored row `row` into m_row. libtiff decodes a strip from its
    // start and only forwards (no codec but the plain one can skip rows): a
    // row behind the last one read is reached by decoding from the start of
    // its strip.
    bool decode(uint32_t row)
    {
        const uint32_t stripStart = row - row % m_rowsPerStrip;
        for (uint32_t r = m_next >= stripStart && m_next <= row ? m_next : stripStart; r <= row; ++r) {
            if (TIFFReadScanline(m_tiff, m_row.data(), r, 0) < 0) {
                m_next = 0;
                return false;
            }
        }
        m_next = row + 1;
        return true;
    }

    // m_row in 32-bit pixels. Sixteen bits become eight as Qt converts them,
    // in m_row itself.
    void convert(QRgb *out)
    {
        const int width = m_size.width();
        const int samples = m_samples;
        uchar *in = m_row.data();
        if (m_sampleBytes == 2) {
            // Each byte written is one of a sample already read.
            const auto *wide = reinterpret_cast<const quint16 *>(in);
            for (qsizetype i = 0, n = qsizetype(width) * samples; i < n; ++i)
                in[i] = uchar((wide[i] - (wide[i] >> 8) + 0x80) >> 8);
        }
        const uchar *px = in;
        const int alpha = m_alpha;
        if (!m_palette.empty()) {
            const QRgb *palette = m_palette.data();
            for (int x = 0; x < width; ++x, px += samples)
                out[x] = alpha < 0 ? palette[px[0]] : qRgba(qRed(palette[px[0]]), qGreen(palette[px[0]]), qBlue(palette[px[0]]), px[alpha]);
            return;
        }
        const int green = m_colours == 3 ? 1 : 0;
        const int blue = m_colours == 3 ? 2 : 0;
        const int flip = m_inverted ? 0xff : 0;
        for (int x = 0; x < width; ++x, px += samples)
            out[x] = qRgba(px[0] ^ flip, px[green] ^ flip, px[blue] ^ flip, alpha < 0 ? 0xff : px[alpha]);
    }

    bool readConverted(int first, int count, QImage &band)
    {
        // The band of a flipped picture is the mirror of a band at the other end.
        m_rgba.row_offset = m_fromBottom ? m_size.height() - first - count : first;
        m_rgba.col_offset = 0;
        // libtiff hands out premultiplied pixels with red in the low byte of
        // each value; the raster is the band's rows with no gaps.
        auto *raster = reinterpret_cast<uint32_t *>(band.bits());
        if (!TIFFRGBAImageGet(&m_rgba, raster, uint32_t(m_size.width()), uint32_t(count)))
            return false;
        for (uint32_t *px = raster, *end = raster + qsizetype(m_size.width()) * count; px != end; ++px)
            *px = qRgba(int(TIFFGetR(*px)), int(TIFFGetG(*px)), int(TIFFGetB(*px)), int(TIFFGetA(*px)));
        return true;
    }

    TIFF *m_tiff = nullptr;
    TIFFRGBAImage m_rgba{};
    bool m_converting = false;
    QSize m_size;
    uint16_t m_orientation = ORIENTATION_TOPLEFT;
    bool m_fromBottom = false;
    bool m_mirrored = false;
    int m_colours = 0;
    int m_samples = 0;
    int m_sampleBytes = 1;
    int m_alpha = -1;
    bool m_premultiplied = false;
    bool m_inverted = false;
    std::vector<QRgb> m_palette;
    uint32_t m_rowsPerStrip = 1;
    uint32_t m_next = 0; // the row libtiff decodes next without starting its strip again
    std::vector<uchar> m_row;
    std::vector<QRgb> m_window;
    int m_windowTop = 0;
    int m_windowHeight = 0;
};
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

// A picture read as stored, turned as its TIFF orientation tag says (the
// values and their meaning are EXIF's, as Qt's reader takes them).
QImage upright(QImage image, uint16_t orientation)
{
    const bool mirror = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT
        || orientation == ORIENTATION_LEFTBOT;
    const bool flip = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_LEFTTOP
        || orientation == ORIENTATION_LEFTBOT;
    if (mirror || flip)
        image.mirror(mirror, flip);
    if (orientation >= ORIENTATION_LEFTTOP)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// Qt's TIFF reader decodes the whole picture before it scales, at up to eight
// bytes a pixel, and its allocation limit refuses a large one (it also scales
// a 1-bit picture into black). A TIFF to be shown smaller is read here as
// stored, a few rows at a time, averaged into the smaller picture and turned
// upright after. Nothing when its layout is one only Qt reads; null when the
// file is broken or too large to be read at all.
std::optional<QImage> loadTiffInBands(const QString &path, int maxPixelSize)
{
    if (!isTiff(path))
        return std::nullopt;
    TiffRows tiff;
    switch (tiff.open(path, TiffRows::Order::stored)) {
    case TiffRows::Opened::cannot: return std::nullopt;
    case TiffRows::Opened::refused: return QImage();
    case TiffRows::Opened::ok: break;
    }
    const QSize stored = tiff.size();
    const QSize target = bounded(stored, maxPixelSize);
    if (target == stored)
        return std::nullopt;
    BoxScaler scaler(stored, target);
    if (scaler.isNull())
        return QImage();
    constexpr qint64 kBandBytes = qint64(4) << 20;
    const int rows = int(std::max<qint64>(1, kBandBytes / (qint64(stored.width()) * 4)));
    QImage band;
    for (int first = 0; first < stored.height(); first += rows) {
        const int count = std::min(rows, stored.height() - first);
        if (!tiff.read(first, count, band))
            return QImage(); // a broken file, found part-way
        const bool premultiplied = band.format() == QImage::Format_ARGB32_Premultiplied;
        for (int y = 0; y < count; ++y)
            scaler.add(reinterpret_cast<const QRgb *>(band.constScanLine(y)), premultiplied);
    }
    QImage image = upright(scaler.take(), tiff.orientation());
    image.setColorSpace(tiff.colorSpace());
    return image;
}

QImage decodeFile(const QString &path, int maxPixelSize)
{
    if (!plausible(path))
        return {};
    if (ImageLoader::isHeif(path))
        return loadHeif(path, maxPixelSize);
    if (maxPixelSize > 0) {
        if (std::optional<QImage> png = loadPngInRows(path, maxPixelSize))
            return *png;
        if (std::optional<QImage> tiff = loadTiffInBands(path, maxPixelSize))
            return *tiff;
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
    // Within the budget a picture is decoded whole, which Qt may not allow.
    pixelBudget = std::min(pixelBudget, fullDecodePixels());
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
    enum class Mode { closed, png, whole, strips, tiff };
    Mode mode = Mode::closed;
    QString path;
    QSize size;
    int next = 0; // the first row not yet handed out
    PngRows png;
    std::optional<TiffRows> tiff;
    QImage band;  // Mode::tiff: the rows last read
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
    if (isTiff(path)) {
        // Qt's TIFF reader neither cuts nor scales, and decodes a deep one
        // at eight bytes a pixel: libtiff reads it in bands. One turned a
        // quarter, or of a layout only Qt reads, is read whole below,
        // scaled down to what Qt decodes whole if need be.
        switch (s.tiff.emplace().open(path, TiffRows::Order::upright)) {
        case TiffRows::Opened::refused: return;
        case TiffRows::Opened::cannot: s.tiff.reset(); break;
        case TiffRows::Opened::ok:
            s.size = s.tiff->size();
            s.mode = Source::Mode::tiff;
            return;
        }
    } else if (qint64(stored->width()) * stored->height() > ImageLoader::fullDecodePixels() && !ImageLoader::isHeif(path)) {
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
    case Source::Mode::tiff:
        // The band is kept for the next read: a fresh one costs the time of
        // mapping its pages in again.
        if (s.tiff->read(s.next, n, s.band))
            grey = QImage(s.band.constBits(), s.band.width(), n, s.band.bytesPerLine(), s.band.format())
                       .convertToFormat(QImage::Format_Grayscale8);
        break;
    }
    if (grey.isNull()) {
        s.mode = Source::Mode::closed;
        s.whole = QImage();
        s.band = QImage();
        return {};
    }
    s.next += n;
    if (s.next == s.size.height())
        s.band = QImage();
    return grey;
}

} // namespace brisolt
