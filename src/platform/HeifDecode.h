#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// What libheif is asked to do with one file, on whatever side of the process
// boundary the decode runs (see HeifReader): no share of the decode budget is
// taken here, and nothing is kept.
namespace brisolt::HeifDecode {

// The primary picture of one file, decoded whole into planes of 8-bit red,
// green and blue (and alpha where it has it); libheif applies the
// container's rotation and mirroring while decoding, which is where HEIF
// keeps its orientation. Planes, not interleaved pixels: for a picture in
// tiles (as phones store theirs) libheif then turns each tile into RGB as it
// comes, and holds three bytes a pixel in all rather than six.
class Picture {
public:
    explicit Picture(const QString &path);
    ~Picture();
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    // As seen; invalid when the file cannot be read.
    QSize size() const;
    // Decodes it. False when it cannot be read, or has more than
    // HeifReader::maxPixels: libheif's own limit (per side) lets a header
    // claim gigabytes.
    bool decode();

    // Once decoded: the picture scaled down to `target` (its own size or
    // less, keeping its shape), in what the other decodes hand back; and
    // whole in 8-bit grey, what is transparent in it on white. Null when
    // there is no memory for it, and once the program is ending.
    QImage colour(QSize target) const;
    QImage grey() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// How the decoder's own process (brisolt-heif-decoder, started by
// HeifReader with its parent's id, the file's path and the colour picture's
// width and height) speaks over its standard input and output: it decodes,
// says `decoded` (or `failed`, and ends), then reads one byte of the Wants
// asked for by then and writes each wanted picture in turn, colour first:
// a Header, then its rows. It ends with its parent.
namespace Wire {
constexpr char decoded = 'D';
constexpr char failed = 'F';
enum Wants : char { colourWanted = 1, greyWanted = 2 };
struct Header {
    qint32 width = 0;
    qint32 height = 0;
    qint32 format = 0; // a QImage::Format
    qint32 bytesPerLine = 0;
};
} // namespace Wire

} // namespace brisolt::HeifDecode
