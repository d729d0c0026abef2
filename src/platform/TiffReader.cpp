#include "platform/TiffReader.h"

#include "platform/BoxScaler.h"
#include "platform/DecodeBudget.h"
#include "platform/ImageLimits.h"
#include "platform/WhiteGround.h"

#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace brisolt {

namespace {

// Text recognition is what reads every row of a picture, so a TIFF that
// cannot be read in bands is told among its messages.
Q_LOGGING_CATEGORY(lcBands, "org.brisolt.Brisolt.ocr", QtInfoMsg)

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

// Far beyond what a strip of rows of any believable picture takes; a lying
// header may make libtiff ask for any amount at once.
constexpr tmsize_t kLargestAllocation = tmsize_t(256) << 20;

// libtiff over the file, reading its directory, with its messages going to
// `failed` and `warned`; null when it cannot be opened. Not mapped: a file cut
// short while it is read would end the program with SIGBUS. Named "picture"
// in libtiff's messages, which must not carry the file's name. When given,
// *length is the file's length as it was opened.
TIFF *openUnmapped(const QString &path, TIFFErrorHandlerExtR failed, TIFFErrorHandlerExtR warned, qint64 *length = nullptr)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
    if (!options || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (length)
        *length = qint64(st.st_size);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), failed, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warned, nullptr);
    // Strip and tile tables are read as they are needed: a header's count of
    // millions is no reason to read them all at the open.
    TIFF *tiff = TIFFFdOpenExt(fd, "picture", "rmD", options.get());
    if (!tiff)
        ::close(fd); // libtiff closes it only once it has opened
    return tiff;
}

// A file still being written says what it lacks at every look.
int quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

} // namespace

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

bool tiffHoldsAllItsData(const QString &path)
{
    qint64 length = 0;
    TIFF *tiff = openUnmapped(path, &quiet, &quiet, &length);
    if (!tiff)
        return false; // its header or first directory is not there yet
    const auto close = qScopeGuard([tiff] { TIFFClose(tiff); });
    const auto inside = [length](uint64_t offset, uint64_t bytes) {
        return offset <= uint64_t(length) && bytes <= uint64_t(length) - offset;
    };
    for (;;) {
        // Tiles are counted and placed as strips are.
        for (uint32_t i = 0, n = TIFFNumberOfStrips(tiff); i < n; ++i) {
            int error = 0;
            const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &error);
            const uint64_t bytes = TIFFGetStrileByteCountWithErr(tiff, i, &error);
            if (error || !inside(offset, bytes))
                return false;
        }
        if (TIFFLastDirectory(tiff))
            return true;
        // The next directory lies past the end, or is not all there.
        if (!TIFFReadDirectory(tiff))
            return false;
    }
}

std::optional<TiffReader::Layout> TiffReader::layout(const QString &path)
{
    if (!isTiff(path))
        return std::nullopt;
    Layout layout;
    {
        TIFF *tiff = openUnmapped(path, &quiet, &quiet);
        if (!tiff)
            return std::nullopt;
        const auto close = qScopeGuard([tiff] { TIFFClose(tiff); });
        uint32_t width = 0;
        uint32_t height = 0;
        if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || width > 0x7fffffffu
            || height > 0x7fffffffu || !ImageLimits::believable(QSize(int(width), int(height))))
            return std::nullopt;
        layout.stored = QSize(int(width), int(height));
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
        if (layout.orientation < ORIENTATION_TOPLEFT || layout.orientation > ORIENTATION_LEFTBOT)
            layout.orientation = ORIENTATION_TOPLEFT;
        layout.chunks = TIFFNumberOfStrips(tiff);
        layout.tooWide = width > uint32_t(kWidestRow);
    }
    if (!layout.tooWide) {
        TiffReader reader;
        layout.inBands = reader.open(path, Order::stored) == Opened::ok;
    }
    return layout;
}

TiffReader::~TiffReader()
{
    if (m_converting)
        TIFFRGBAImageEnd(&m_rgba);
    if (m_tiff)
        TIFFClose(m_tiff);
}

TiffReader::Opened TiffReader::open(const QString &path, Order order)
{
    m_tiff = openUnmapped(path, &failed, &warned);
    if (!m_tiff)
        return Opened::refused;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height) || width > 0x7fffffffu
        || height > 0x7fffffffu || !ImageLimits::believable(QSize(int(width), int(height))))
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

QColorSpace TiffReader::colorSpace() const
{
    uint32_t length = 0;
    const void *profile = nullptr;
    if (!TIFFGetField(m_tiff, TIFFTAG_ICCPROFILE, &length, &profile) || !profile || length == 0)
        return {};
    return QColorSpace::fromIccProfile(QByteArray(static_cast<const char *>(profile), qsizetype(length)));
}

QImage::Format TiffReader::format() const
{
    if (m_converting || m_premultiplied)
        return QImage::Format_ARGB32_Premultiplied;
    return m_alpha < 0 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
}

bool TiffReader::read(int first, int count, QImage &band)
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

int TiffReader::failed(TIFF *, void *, const char *module, const char *format, va_list args)
{
    qCWarning(lcBands, "TIFF: %s: %s", module ? module : "", qPrintable(QString::vasprintf(format, args)));
    return 1; // handled: nothing goes to stderr
}

int TiffReader::warned(TIFF *, void *, const char *module, const char *format, va_list args)
{
    qCDebug(lcBands, "TIFF: %s: %s", module ? module : "", qPrintable(QString::vasprintf(format, args)));
    return 1;
}

bool TiffReader::openRows()
{
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t photometric = 0;
    uint16_t planar = 0;
    uint16_t sampleFormat = 0;
    if (TIFFIsTiled(m_tiff) || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits)
        || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples)
        || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar)
        || !TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat) || !TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric))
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

bool TiffReader::readPalette()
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

bool TiffReader::openConverted(Order order)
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

bool TiffReader::readRows(int first, int count, QImage &band)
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

const QRgb *TiffReader::windowRow(int row, int atLeast)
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

bool TiffReader::decode(uint32_t row)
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

void TiffReader::convert(QRgb *out)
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

bool TiffReader::readConverted(int first, int count, QImage &band)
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

namespace {

// Opens a TIFF to be read as stored; when it cannot be, what a reader of its
// bands answers: nothing for no TIFF or a layout only Qt reads, a null
// picture for one broken or too large to be read at all.
std::optional<std::optional<QImage>> openStored(TiffReader &tiff, const QString &path)
{
    if (!isTiff(path))
        return std::optional<QImage>();
    switch (tiff.open(path, TiffReader::Order::stored)) {
    case TiffReader::Opened::cannot: return std::optional<QImage>();
    case TiffReader::Opened::refused: return std::optional<QImage>(QImage());
    case TiffReader::Opened::ok: break;
    }
    return std::nullopt;
}

// Hands `take` every stored row of `tiff` a band of a few megabytes at a
// time: the band, in format(), and its first row and number of rows. False
// when the file turns out broken part-way, and once the program is ending.
template<typename Take>
bool forEachStoredBand(TiffReader &tiff, Take take)
{
    constexpr qint64 kBandBytes = qint64(4) << 20;
    const QSize stored = tiff.size();
    const int rows = int(std::max<qint64>(1, kBandBytes / (qint64(stored.width()) * 4)));
    QImage band;
    for (int first = 0; first < stored.height(); first += rows) {
        const int count = std::min(rows, stored.height() - first);
        if (!tiff.read(first, count, band) || ImageLimits::stopping())
            return false;
        if (!take(band, first, count))
            return false;
    }
    return true;
}

} // namespace

std::optional<QImage> loadTiffInBands(const QString &path, int maxPixelSize)
{
    TiffReader tiff;
    if (std::optional<std::optional<QImage>> unopened = openStored(tiff, path))
        return *unopened;
    const QSize stored = tiff.size();
    const QSize target = boundedSize(stored, maxPixelSize);
    if (target == stored)
        return std::nullopt;
    BoxScaler scaler(stored, target);
    if (scaler.isNull())
        return QImage();
    const bool read = forEachStoredBand(tiff, [&scaler](const QImage &band, int, int count) {
        const bool premultiplied = band.format() == QImage::Format_ARGB32_Premultiplied;
        for (int y = 0; y < count; ++y)
            scaler.add(reinterpret_cast<const QRgb *>(band.constScanLine(y)), premultiplied);
        return true;
    });
    if (!read)
        return QImage();
    QImage image = upright(scaler.take(), tiff.orientation());
    image.setColorSpace(tiff.colorSpace());
    return image;
}

std::optional<QImage> readTurnedTiffGrey(const QString &path, int firstRow, int rowCount)
{
    TiffReader tiff;
    if (std::optional<std::optional<QImage>> unopened = openStored(tiff, path))
        return *unopened;
    const uint16_t orientation = tiff.orientation();
    if (orientation < ORIENTATION_LEFTTOP)
        return std::nullopt;
    const QSize stored = tiff.size();
    // Upright, stored columns are rows.
    const int firstSeen = std::clamp(firstRow, 0, stored.width());
    const int rows = rowCount < 0 ? stored.width() - firstSeen : std::min(rowCount, stored.width() - firstSeen);
    if (rows <= 0)
        return QImage();
    const DecodeBudget::Share share = DecodeBudget::take(qint64(rows) * stored.height());
    if (!share.granted())
        return QImage();
    QImage seen(stored.height(), rows, QImage::Format_Grayscale8);
    if (seen.isNull())
        return QImage();
    // Stored row y becomes upright column y, or the one as far from the
    // right; stored column x upright row x, or the one as far from the bottom.
    const bool fromRight = orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool fromBottom = orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    // The stored columns that make the rows asked for.
    const int columns = fromBottom ? stored.width() - firstSeen - rows : firstSeen;
    const bool read = forEachStoredBand(tiff, [&](const QImage &band, int first, int count) {
        // In the greys of Qt's conversion of what its own reader gives, what
        // is transparent on white.
        const uchar *from = band.constBits() + qsizetype(columns) * 4;
        const QImage grey = greyOnWhiteGround(QImage(from, rows, count, band.bytesPerLine(), band.format()));
        if (grey.isNull())
            return false;
        const qsizetype step = grey.bytesPerLine();
        for (int x = columns; x < columns + rows; ++x) {
            const uchar *in = grey.constScanLine(0) + (x - columns);
            uchar *out = seen.scanLine((fromBottom ? stored.width() - 1 - x : x) - firstSeen);
            if (fromRight) {
                uchar *at = out + (stored.height() - 1 - first);
                for (int y = 0; y < count; ++y, in += step)
                    *(at - y) = *in;
            } else {
                uchar *at = out + first;
                for (int y = 0; y < count; ++y, in += step)
                    at[y] = *in;
            }
        }
        return true;
    });
    return read ? seen : QImage();
}

} // namespace brisolt
