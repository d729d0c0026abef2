#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cstdarg>
#include <optional>
#include <tiffio.h>
#include <vector>

namespace brisolt {

// Classic and BigTIFF, either byte order, by content.
bool isTiff(const QString &path);

// Whether a TIFF file holds all its picture data: every directory of its
// chain, and every strip or tile each one points to, inside the file's
// length. Judged from the directories alone, not a pixel decoded. False while
// the header or a directory is not all there, and when they cannot be read.
bool tiffHoldsAllItsData(const QString &path);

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
class TiffReader {
public:
    enum class Order { upright, stored };

    // What reading a TIFF costs, from its first directory.
    struct Layout {
        QSize stored;
        uint16_t orientation = ORIENTATION_TOPLEFT;
        // Strips, or tiles: each is read and decoded on its own.
        uint64_t chunks = 0;
        // Rows wider than any reader here takes.
        bool tooWide = false;
        // Read in bands here; else only Qt's reader reads it, whole.
        bool inBands = false;
    };
    // Nothing when it is no TIFF, or broken.
    static std::optional<Layout> layout(const QString &path);
    // Read in bands; or a layout these bands cannot give (Qt's reader, which
    // decodes whole, may); or not to be read at all (broken, or too large).
    enum class Opened { ok, cannot, refused };

    // The text recognition engine takes no picture wider than this, and one
    // is shown far narrower.
    static constexpr int kWidestRow = 32767;

    TiffReader() = default;
    TiffReader(const TiffReader &) = delete;
    TiffReader &operator=(const TiffReader &) = delete;
    ~TiffReader();

    Opened open(const QString &path, Order order);

    // As stored, which for rows read upright is also as seen: a picture
    // turned a quarter is not read so.
    QSize size() const { return m_size; }
    // The orientation tag, for a caller of stored rows to turn them.
    uint16_t orientation() const { return m_orientation; }
    // Whether it reads a row at a time from the top down, holding a row
    // between reads, rather than libtiff's conversion of whole strips or
    // tiles, or windows of rows from the bottom up.
    bool readsRows() const { return !m_converting && !m_fromBottom; }

    QColorSpace colorSpace() const;

    // What bands come in: what Qt's own TIFF reader gives, whose conversion
    // to grey weighs the colours as the whole decode's does (Qt's byte-order
    // RGBA formats take another weighting).
    QImage::Format format() const;

    // Rows first .. first + count - 1 into the first rows of `band`. The band
    // is made anew only when it is not of format() and the picture's width
    // or has fewer rows, so that one serves every read. False when the file
    // is broken, and when the rows would take more than kLargestBand.
    bool read(int first, int count, QImage &band);

private:
    // What libtiff's RGBA conversion may decode at once: a strip, or a tile.
    static constexpr uint64_t kLargestChunk = uint64_t(64) << 20;
    static constexpr qint64 kLargestBand = qint64(64) << 20;
    // Rows of a picture stored bottom up, decoded at once below the band
    // asked for; a strip is decoded from its start at most this many times.
    static constexpr qint64 kWindowBytes = qint64(16) << 20;
    static constexpr qint64 kWindowsPerStrip = 32;

    static int failed(TIFF *, void *, const char *module, const char *format, va_list args);
    // Unknown tags and the like: every camera has some.
    static int warned(TIFF *, void *, const char *module, const char *format, va_list args);

    bool openRows();

    // libtiff's own conversion takes a colour map of 8-bit values for one
    // written wrongly, as some writers do; so do these rows.
    bool readPalette();

    bool openConverted(Order order);

    int windowRows() const { return int(std::max<qint64>(1, kWindowBytes / (qint64(m_size.width()) * 4))); }

    bool readRows(int first, int count, QImage &band);

    // Stored row `row`, from the window of rows decoded last; when it is not
    // there, the window is decoded anew to end at it, for the rows above it
    // are the ones asked for next.
    const QRgb *windowRow(int row, int atLeast);

    // Decodes stored row `row` into m_row. libtiff decodes a strip from its
    // start and only forwards (no codec but the plain one can skip rows): a
    // row behind the last one read is reached by decoding from the start of
    // its strip.
    bool decode(uint32_t row);

    // m_row in 32-bit pixels. Sixteen bits become eight as Qt converts them,
    // in m_row itself.
    void convert(QRgb *out);

    bool readConverted(int first, int count, QImage &band);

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

// Qt's TIFF reader decodes the whole picture before it scales, at up to eight
// bytes a pixel, and its allocation limit refuses a large one (it also scales
// a 1-bit picture into black). A TIFF to be shown smaller is read here as
// stored, a few rows at a time, averaged into the smaller picture and turned
// upright after. Nothing when it is no TIFF or its layout is one only Qt
// reads; null when the file is broken or too large to be read at all.
std::optional<QImage> loadTiffInBands(const QString &path, int maxPixelSize);

// A TIFF turned a quarter by its orientation tag, upright, in 8-bit grey:
// `rowCount` of its upright rows from `firstRow` (all of them by default).
// Its stored bands are read a few rows at a time, and of each the columns
// that make those rows are written turned into the picture, which is all
// that is held whole, at a byte a pixel. Every upright row takes a column of
// each stored row, so each call reads the whole file. Nothing when it is no
// TIFF turned a quarter or its layout is one only Qt reads; null when it is
// broken, and once the program is ending.
std::optional<QImage> readTurnedTiffGrey(const QString &path, int firstRow = 0, int rowCount = -1);

} // namespace brisolt
