#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

namespace brisolt {

// The one way the program reads image files: HEIC/HEIF through libheif, every
// other format through Qt's readers. Pictures come back upright (EXIF or HEIF
// rotation applied), so recognition, labels, uploads and thumbnails all see
// what the user sees. Safe on any thread.
//
// A file is only handed to a decoder once its headers are believable: a PNG
// chunk may not claim more bytes than the file holds (libpng allocates what a
// chunk claims before it reads it), and no picture may claim more than
// ImageLimits::maxPixels. A picture whose reading would cost more than its
// reader is allowed (tooLargeToRead) is not read at all. A decode that fails
// is remembered for the file's size and modification time, so a broken file
// shown again is not decoded again.
class ImageLoader {
public:
    // What one pass over a picture may cost, in pixels gone over: a picture
    // read a band of rows at a time (a PNG, a TIFF in strips or tiles, a
    // JPEG of one scan, which is also scaled while it is decoded) is read at
    // any size whose pass costs no more. Here such a pass took about a
    // second, under two on a machine busy twice over: a 2880 x 24,000
    // full-page capture costs half of it, a 12,000 x 9,000 photo four fifths,
    // a page 16,384 wide and 8,192 long (2^27 pixels) all of it. A JPEG
    // whose pass at full size would cost more is read at the largest eighth
    // of its size (libjpeg's scaling) that costs no more: a 20,000 x 10,000
    // photo's text at five eighths, its picture for a card at one.
    static constexpr qint64 maxPassCost = qint64(1) << 27;
    // Beyond its pixels, what each row costs a pass, and each strip or tile
    // of a TIFF, which is read and decoded on its own: in pixels.
    static constexpr qint64 rowCost = 64;
    static constexpr qint64 chunkCost = 512;
    // What a decode may hold of a picture whole besides: a progressive
    // JPEG's coefficients (an 8192 x 8192 one in colour holds 192 MB), which
    // a smaller scale does not spare. What Qt's readers decode whole they may
    // hold only within Qt's own limit (ImageLimits::fullDecodePixels()), and
    // libheif within its (HeifReader::maxPixels).
    static constexpr qint64 maxWholeBytes = qint64(256) << 20;

    // The picture's size as seen when even its cheapest reading (a JPEG's at
    // an eighth of its size) would cost more than its reader is allowed,
    // judged from its headers alone: such a picture is neither shown nor
    // read, and whoever shows it says why (tooLargeText).
    // Nothing for a picture that is read, and for a file that cannot be read
    // for any other reason (no picture, broken headers).
    static std::optional<QSize> tooLargeToRead(const QString &path);
    // "Too large to show · 1,920 × 40,000 pixels".
    static QString tooLargeText(QSize seen);

    // The decoded picture, upright; with maxPixelSize > 0 scaled down (never
    // up) so that its longer side is at most that. Null when the file cannot
    // be read.
    static QImage load(const QString &path, int maxPixelSize = 0);
    // The same, scaled down (never up) to hold at most `pixelBudget` pixels,
    // and no more than fullDecodePixels(): for showing pictures of any size
    // whole, which a full-size decode of a very large one would be refused
    // (ImageLimits::fullDecodePixels()). A JPEG too large for one pass at
    // that size comes smaller.
    static QImage loadWithin(const QString &path, qint64 pixelBudget);

    // Width and height as seen, read without decoding the pixels: turned as
    // the file's orientation (EXIF, a TIFF's tag, HEIF's rotation) says, as
    // load() turns the picture.
    static std::optional<QSize> pixelSize(const QString &path);

    // Where the rows of a picture come from a decode of the whole of it (a
    // HEIC), makes that decode now and keeps it for the next ImageRows of the
    // file, which then opens at once: a reading with a time limit spends it
    // reading. Nothing for any other picture. Blocking; on any thread.
    static void prepareRows(const QString &path);

    // By content, not by name: a HEIC saved as ".png" is still HEIC.
    static bool isHeif(const QString &path);
};

// Reads a picture from the top down, a band of rows at a time, as 8-bit grey
// (what is transparent on white, as a page shows it):
// for work that goes over every pixel of a picture too large to hold whole (the
// text of a full-page capture). A PNG is read from its file a row at a time,
// whatever its size and depth, a JPEG not turned by its orientation through
// libjpeg in one pass (scaled while decoded where a pass at full size would
// cost too much), and a TIFF through libtiff a band at a time (Qt's reader
// neither cuts nor scales it, and decodes a deep one at eight bytes a
// pixel). A TIFF stored bottom up is read from the end of its strips back, a
// window of rows at a time; one turned a quarter by its orientation tag is
// read as stored, each band turned as it comes into an upright grey copy,
// which is all of it that is held whole, at a byte a pixel. A HEIC, which
// libheif decodes whole, is held whole in grey at a byte a pixel. Any other
// picture comes whole when Qt decodes it whole; beyond that, scaled down to
// what Qt decodes whole where it can be scaled while read (a JPEG turned by
// its orientation). Not read at all: a picture too large to read
// (ImageLoader::tooLargeToRead), and past what Qt decodes whole, a TIFF that
// libtiff must convert (not grey, RGB or palette colour of 8 or 16 bits a
// sample, in strips) whose strips or tiles take more than 64 MB each. Not
// shared between threads.
class ImageRows {
public:
    explicit ImageRows(const QString &path);
    ~ImageRows();
    ImageRows(const ImageRows &) = delete;
    ImageRows &operator=(const ImageRows &) = delete;

    // False when the picture cannot be read at all (missing, no image,
    // broken headers, or too large for any way of reading it).
    bool isOpen() const;
    // The size its rows come at: the size as seen (turned upright), unless
    // it had to be scaled.
    QSize size() const;
    // Whether all it keeps between two reads is a decoder's state and a few
    // rows: not the picture whole, nor a JPEG's coefficients (which hold a
    // share of the decode budget).
    bool holdsLittle() const;
    // The next `count` rows (fewer at the bottom) as Format_Grayscale8. Null
    // after the last row, and when the file turns out broken part-way.
    QImage readGrey(int count);

private:
    struct Source;
    std::unique_ptr<Source> m_source;
};

} // namespace brisolt
