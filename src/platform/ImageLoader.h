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
// ImageLimits::maxPixels; one of more than maxReadPixels is not read at all. A decode that
// fails is remembered for the file's size and modification time, so a broken
// file shown again is not decoded again.
class ImageLoader {
public:
    // The most pixels a picture may have to be read at all, 8192 x 8192: a
    // picture larger is refused from its header, as if it could not be read.
    // Beyond what Qt decodes whole (fullDecodePixels()), pictures are read a
    // band at a time, but a pass over every pixel grows with them: at this
    // size one took 0.1-0.6 s here (1.6 s for a progressive JPEG), and what
    // some reads must hold whole (a progressive JPEG's coefficients at about
    // two bytes a pixel, a page turned a quarter in grey at one) stays within
    // the 128 MB Qt allows one picture (ImageLimits::fullDecodePixels()). A
    // full-page capture of 1920 x 30,000 is within it.
    static constexpr qint64 maxReadPixels = qint64(1) << 26;

    // The decoded picture, upright; with maxPixelSize > 0 scaled down (never
    // up) so that its longer side is at most that. Null when the file cannot
    // be read.
    static QImage load(const QString &path, int maxPixelSize = 0);
    // The same, scaled down (never up) to hold at most `pixelBudget` pixels,
    // and no more than fullDecodePixels(): for showing pictures of any size
    // whole, which a full-size decode of a very large one would be refused
    // (ImageLimits::fullDecodePixels()).
    static QImage loadWithin(const QString &path, qint64 pixelBudget);

    // Width and height as seen, read without decoding the pixels: turned as
    // the file's orientation (EXIF, a TIFF's tag, HEIF's rotation) says, as
    // load() turns the picture.
    static std::optional<QSize> pixelSize(const QString &path);

    // Whether a picture of that size is read at all: believable
    // (ImageLimits), and no more than maxReadPixels.
    static bool worthReading(QSize size);

    // By content, not by name: a HEIC saved as ".png" is still HEIC.
    static bool isHeif(const QString &path);
};

// Reads a picture from the top down, a band of rows at a time, as 8-bit grey
// (what is transparent on white, as a page shows it):
// for work that goes over every pixel of a picture too large to hold whole (the
// text of a full-page capture). A PNG is read from its file a row at a time,
// whatever its size and depth, and a TIFF through libtiff a band at a time
// (Qt's reader neither cuts nor scales it, and decodes a deep one at eight
// bytes a pixel). A TIFF stored bottom up is read from the end of its strips
// back, a window of rows at a time; one turned a quarter by its orientation
// tag is read as stored, each band turned as it comes into an upright grey
// copy, which is all of it that is held whole, at a byte a pixel. Any other
// picture comes whole when Qt decodes it whole; beyond that, in strips where
// its reader can cut them (a JPEG not turned), else scaled down to what Qt
// decodes whole where its reader scales while reading. Not read at all: a
// picture of more than ImageLoader::maxReadPixels; a TIFF wider than 32,767
// pixels; past what Qt decodes whole, a TIFF that libtiff must convert (not
// grey, RGB or palette colour of 8 or 16 bits a sample, in strips) whose
// strips or tiles take more than 64 MB each, nor a HEIC: libheif decodes the
// whole picture at once, and for one not stored in tiles it holds about four
// bytes a pixel even when asked for the planes as stored, with no way to tell
// the two kinds apart beforehand. Not shared between threads.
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
    // The next `count` rows (fewer at the bottom) as Format_Grayscale8. Null
    // after the last row, and when the file turns out broken part-way.
    QImage readGrey(int count);

private:
    struct Source;
    std::unique_ptr<Source> m_source;
};

} // namespace brisolt
