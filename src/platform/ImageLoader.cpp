#include "platform/ImageLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QtEndian>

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

// Only text recognition reads pictures in bands, and a TIFF it cannot read
// is told there.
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

// libtiff over one file, handing out bands of rows as 8-bit RGBA. Plain 8-bit
// grey or RGB in strips is read a row at a time: libtiff decodes a strip
// row by row, so memory stays a row whatever the strips' height. Anything else
// (tiles, palettes, one bit, 16 bits, YCbCr, CMYK, planes, a flipped picture)
// goes through libtiff's own conversion to RGBA, which decodes whole strips or
// a band's row of tiles: those may not be large.
class TiffRows {
public:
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

    // False when the file cannot be read in bands.
    bool open(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
        if (!options) {
            ::close(fd);
            return false;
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
            return false;
        }
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t orientation = ORIENTATION_TOPLEFT;
        if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height) || width > 0x7fffffffu
            || height > 0x7fffffffu || !believable(QSize(int(width), int(height))))
            return false;
        m_size = QSize(int(width), int(height));
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ORIENTATION, &orientation);
        // A turned picture would have to be read whole to be turned; a
        // flipped one is read from its other end.
        if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_BOTLEFT)
            return false;
        m_fromBottom = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT;
        if (orientation == ORIENTATION_TOPLEFT && openRows())
            return true;
        return openConverted();
    }

    QSize size() const { return m_size; }

    // Rows first .. first + count - 1, top down. Null when the file is broken.
    QImage read(int first, int count) { return m_converting ? readConverted(first, count) : readRows(first, count); }

private:
    // Far beyond what a strip of rows of any believable picture takes.
    static constexpr tmsize_t kLargestAllocation = tmsize_t(256) << 20;
    // What libtiff's RGBA conversion may decode at once: a strip, or a tile.
    static constexpr uint64_t kLargestChunk = uint64_t(64) << 20;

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
        if (TIFFIsTiled(m_tiff) || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits)
            || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples)
            || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar) || !TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric))
            return false;
        m_colours = photometric == PHOTOMETRIC_MINISBLACK ? 1 : photometric == PHOTOMETRIC_RGB ? 3 : 0;
        if (bits != 8 || planar != PLANARCONFIG_CONTIG || m_colours == 0 || samples < m_colours || samples > 16)
            return false;
        m_samples = samples;
        uint16_t extras = 0;
        uint16_t *kinds = nullptr;
        if (samples > m_colours && TIFFGetField(m_tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && kinds) {
            if (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA) {
                m_alpha = m_colours;
                m_premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
            }
        }
        if (TIFFScanlineSize64(m_tiff) != uint64_t(m_size.width()) * samples)
            return false;
        m_row.resize(size_t(m_size.width()) * samples);
        return true;
    }

    bool openConverted()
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
        m_rgba.req_orientation = ORIENTATION_TOPLEFT;
        return true;
    }

    // Bands come in the formats Qt's own TIFF reader gives, whose conversion
    // to grey weighs the colours as the whole decode's does (Qt's byte-order
    // RGBA formats take another weighting).
    QImage readRows(int first, int count)
    {
        const QImage::Format format = m_alpha < 0 ? QImage::Format_RGB32
            : m_premultiplied                     ? QImage::Format_ARGB32_Premultiplied
                                                  : QImage::Format_ARGB32;
        QImage band(m_size.width(), count, format);
        if (band.isNull())
            return {};
        const int green = m_colours == 3 ? 1 : 0;
        const int blue = m_colours == 3 ? 2 : 0;
        for (int y = 0; y < count; ++y) {
            if (TIFFReadScanline(m_tiff, m_row.data(), uint32_t(first + y), 0) < 0)
                return {};
            const uchar *in = m_row.data();
            auto *out = reinterpret_cast<QRgb *>(band.scanLine(y));
            for (int x = 0; x < m_size.width(); ++x, in += m_samples)
                out[x] = qRgba(in[0], in[green], in[blue], m_alpha < 0 ? 255 : in[m_alpha]);
        }
        return band;
    }

    QImage readConverted(int first, int count)
    {
        // libtiff hands out premultiplied pixels with red in the low byte of
        // each value; the raster is the band's rows with no gaps.
        QImage band(m_size.width(), count, QImage::Format_ARGB32_Premultiplied);
        if (band.isNull() || band.bytesPerLine() != qsizetype(m_size.width()) * 4)
            return {};
        // The band of a flipped picture is the mirror of a band at the other end.
        m_rgba.row_offset = m_fromBottom ? m_size.height() - first - count : first;
        m_rgba.col_offset = 0;
        auto *raster = reinterpret_cast<uint32_t *>(band.bits());
        if (!TIFFRGBAImageGet(&m_rgba, raster, uint32_t(m_size.width()), uint32_t(count)))
            return {};
        for (uint32_t *px = raster, *end = raster + qsizetype(m_size.width()) * count; px != end; ++px)
            *px = qRgba(int(TIFFGetR(*px)), int(TIFFGetG(*px)), int(TIFFGetB(*px)), int(TIFFGetA(*px)));
        return band;
    }

    TIFF *m_tiff = nullptr;
    TIFFRGBAImage m_rgba{};
    bool m_converting = false;
    QSize m_size;
    bool m_fromBottom = false;
    int m_colours = 0;
    int m_samples = 0;
    int m_alpha = -1;
    bool m_premultiplied = false;
    std::vector<uchar> m_row;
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
    TiffRows tiff;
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
        // Qt's TIFF reader neither cuts nor scales: libtiff reads it in bands.
        if (isTiff(path)) {
            if (s.tiff.open(path)) {
                s.size = s.tiff.size();
                s.mode = Source::Mode::tiff;
            }
            return;
        }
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
    case Source::Mode::tiff: {
        const QImage rgba = s.tiff.read(s.next, n);
        if (!rgba.isNull())
            grey = rgba.convertToFormat(QImage::Format_Grayscale8);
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
