#include "platform/ImageLoader.h"

#include "platform/BoxScaler.h"
#include "platform/DecodeBudget.h"
#include "platform/HeifReader.h"
#include "platform/ImageLimits.h"
#include "platform/JpegRows.h"
#include "platform/PngRows.h"
#include "platform/TiffReader.h"
#include "platform/WhiteGround.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLocale>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace brisolt {

namespace {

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

// A file that stops giving bytes once the program is ending: Qt's readers,
// which cannot be asked to stop, then fail at their next read of it.
class StoppableFile : public QFile {
public:
    explicit StoppableFile(const QString &path)
        : QFile(path)
    {
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override { return ImageLimits::stopping() ? -1 : QFile::readData(data, maxSize); }
};

// Width and height as seen, turned as the file's orientation says, from its
// header; nothing when the reader cannot tell.
std::optional<QSize> seenSize(const QString &path)
{
    if (ImageLoader::isHeif(path))
        return HeifReader::size(path);
    // Qt's TIFF reader reads every strip's place before it tells the size:
    // seconds for a header that claims millions of strips.
    if (isTiff(path)) {
        const std::optional<TiffReader::Layout> tiff = TiffReader::layout(path);
        if (!tiff)
            return std::nullopt;
        return tiff->orientation >= ORIENTATION_LEFTTOP ? tiff->stored.transposed() : tiff->stored;
    }
    QImageReader reader(path);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return reader.transformation() & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
}

// Whether the file's headers may be handed to a decoder (see PngRows::plausible).
bool plausible(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.read(8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8))
        return PngRows::plausible(file);
    return true;
}

// What the cheapest reading of a picture costs its readers, from its
// headers: the pixels a pass goes over, each row and strip weighed as
// ImageLoader says, what a decode holds whole besides, and the pixels Qt or
// libheif decode whole at once, with the most its decoder allows. Nothing
// when the headers cannot be read.
struct Cost {
    QSize seen;
    qint64 pass = 0;
    qint64 wholeBytes = 0;
    qint64 wholePixels = 0;
    qint64 mostWholePixels = ImageLimits::fullDecodePixels();

    bool tooLarge() const
    {
        return pass > ImageLoader::maxPassCost || wholeBytes > ImageLoader::maxWholeBytes || wholePixels > mostWholePixels;
    }
};

qint64 passOver(QSize stored)
{
    return (qint64(stored.width()) + ImageLoader::rowCost) * stored.height();
}

// The pixels a pass over a JPEG decoded at `eighths` of its size goes over.
// libjpeg makes only the pixels of that size, but decodes the coefficients
// of every block of the file whatever the size: those of a JPEG of several
// scans once a scan before its rows are made, counted as a pixel each; those
// of one scan as it makes its rows, part of each pixel's cost at full size,
// and an eighth of a pixel each at any smaller one.
qint64 jpegPass(const JpegRows &jpeg, int eighths)
{
    const qint64 pixels = qint64(jpeg.size().width()) * jpeg.size().height();
    const QSize made = JpegRows::scaled(jpeg.size(), eighths);
    if (jpeg.multiScan())
        return pixels + qint64(made.width()) * made.height();
    return passOver(made) + (eighths < 8 ? pixels / 8 : 0);
}

// The most eighths of its size, `most` at most, that a JPEG is decoded at
// within one pass's cost; 0 for none.
int jpegEighths(const JpegRows &jpeg, int most)
{
    for (int eighths = most; eighths >= 1; --eighths) {
        if (jpegPass(jpeg, eighths) <= ImageLoader::maxPassCost)
            return eighths;
    }
    return 0;
}

// A picture of `image` turned as a reader's transformation says: mirrored,
// flipped, then turned a quarter clockwise.
QImage turned(QImage image, QImageIOHandler::Transformations transformation)
{
    const bool mirror = transformation & QImageIOHandler::TransformationMirror;
    const bool flip = transformation & QImageIOHandler::TransformationFlip;
    if (mirror || flip)
        image.mirror(mirror, flip);
    if (transformation & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// A JPEG past what Qt decodes whole, scaled while it is decoded: libjpeg's
// rows at the eighths of its size just above the size asked (fewer when
// those would cost more than a pass may), averaged down to it, then turned
// as its orientation says. What is held is the picture made and, for a JPEG
// of several scans, its coefficients. Nothing for a picture Qt reads: no
// JPEG, one within what Qt decodes whole (it scales while reading), one asked
// for whole, and one libjpeg does not turn into RGB.
std::optional<QImage> loadJpegInRows(const QString &path, int maxPixelSize)
{
    JpegRows jpeg;
    if (!jpeg.open(path) || !jpeg.givesRgb())
        return std::nullopt;
    const QSize stored = jpeg.size();
    const QSize asked = boundedSize(stored, maxPixelSize);
    if (asked == stored || qint64(stored.width()) * stored.height() <= ImageLimits::fullDecodePixels())
        return std::nullopt;
    // The fewest eighths that make no fewer pixels than asked for.
    int eighths = 1;
    while (eighths < 8) {
        const QSize made = JpegRows::scaled(stored, eighths);
        if (made.width() >= asked.width() && made.height() >= asked.height())
            break;
        ++eighths;
    }
    eighths = jpegEighths(jpeg, eighths);
    if (eighths == 0)
        return QImage();
    // The reader tells the orientation from the file's header alone.
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations transformation = reader.transformation();
    const QSize made = JpegRows::scaled(stored, eighths);
    const QSize target = boundedSize(made, maxPixelSize);
    const DecodeBudget::Share share = DecodeBudget::take(jpeg.wholeBytes() + qint64(target.width()) * target.height() * 4);
    if (!share.granted() || !jpeg.start(eighths))
        return QImage();
    BoxScaler scaler(made, target);
    if (scaler.isNull())
        return QImage();
    // Its fourth byte is filler, always opaque.
    std::vector<uchar> row(size_t(made.width()) * 4);
    for (int y = 0; y < made.height(); ++y) {
        if (!jpeg.read(row.data(), 1, 0) || ImageLimits::stopping())
            return QImage(); // a broken file, found part-way, or the program's end
        scaler.add(row.data());
    }
    QImage image = turned(scaler.take(), transformation);
    image.setColorSpace(jpeg.colorSpace());
    return image;
}

std::optional<Cost> costOf(const QString &path)
{
    const std::optional<QSize> seen = ImageLoader::pixelSize(path);
    if (!seen)
        return std::nullopt;
    Cost cost{*seen};
    const qint64 pixels = qint64(seen->width()) * seen->height();
    if (ImageLoader::isHeif(path)) {
        cost.pass = cost.wholePixels = pixels;
        cost.mostWholePixels = HeifReader::maxPixels;
        return cost;
    }
    {
        PngRows png;
        switch (png.open(path)) {
        case PngRows::Opened::broken: return std::nullopt;
        case PngRows::Opened::notPng: break;
        case PngRows::Opened::ok:
            cost.pass = passOver(png.size());
            // Its rows come in passes over the whole picture: Qt decodes it whole.
            if (png.interlaced())
                cost.wholePixels = pixels;
            return cost;
        }
    }
    if (const std::optional<TiffReader::Layout> tiff = TiffReader::layout(path)) {
        cost.pass = tiff->tooWide ? std::numeric_limits<qint64>::max()
                                  : passOver(tiff->stored) + ImageLoader::chunkCost * qint64(std::min<uint64_t>(tiff->chunks, 1u << 30));
        if (!tiff->inBands)
            cost.wholePixels = pixels;
        else if (tiff->orientation >= ORIENTATION_LEFTTOP)
            cost.wholeBytes = pixels; // its upright grey copy
        return cost;
    }
    if (JpegRows jpeg; jpeg.open(path)) {
        // Its cheapest reading: at an eighth of its size, as libjpeg decodes
        // it for a picture that small.
        cost.pass = jpegPass(jpeg, 1);
        cost.wholeBytes = jpeg.wholeBytes();
        return cost;
    }
    cost.pass = cost.wholePixels = pixels; // whatever else Qt reads, it reads whole
    return cost;
}

QImage decodeFile(const QString &path, int maxPixelSize)
{
    if (!plausible(path) || ImageLoader::tooLargeToRead(path))
        return {};
    if (ImageLoader::isHeif(path))
        return HeifReader::load(path, maxPixelSize);
    if (maxPixelSize > 0) {
        if (std::optional<QImage> png = loadPngInRows(path, maxPixelSize))
            return *png;
        if (std::optional<QImage> tiff = loadTiffInBands(path, maxPixelSize))
            return *tiff;
        if (std::optional<QImage> jpeg = loadJpegInRows(path, maxPixelSize))
            return *jpeg;
    }

    StoppableFile file(path);
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !ImageLimits::believable(stored))
        return {};
    // Qt scales a 1-bit picture (a PNG of one or two flat colours, as image
    // editors write them) into black, in the reader and in QImage alike: such
    // a picture is read whole and scaled from full colour.
    const QImage::Format stores = reader.imageFormat();
    const bool oneBit = stores == QImage::Format_Mono || stores == QImage::Format_MonoLSB;
    if (maxPixelSize > 0 && stored.isValid() && !oneBit) {
        // The reader scales before turning, so bound the stored size; either
        // way round its longer side is the same. JPEG then decodes at a fraction.
        const QSize target = boundedSize(stored, maxPixelSize);
        if (target != stored)
            reader.setScaledSize(target);
    }
    // What the reader holds at once: the picture at the size it decodes it,
    // which for a JPEG is the stored size halved until just above the size
    // asked for, and for any other format the stored size (Qt's other
    // readers decode whole and scale afterwards); the copy scaled to the
    // size asked for; and a JPEG's coefficients when it has several scans.
    qint64 holds = 0;
    if (stored.isValid()) {
        const bool jpeg = reader.format() == "jpeg";
        const QSize asked = reader.scaledSize();
        QSize decoded = stored;
        for (int step = 0; jpeg && asked.isValid() && step < 3; ++step) {
            if (decoded.width() / 2 < asked.width() || decoded.height() / 2 < asked.height())
                break;
            decoded /= 2;
        }
        if (JpegRows coefficients; jpeg && coefficients.open(path))
            holds += coefficients.wholeBytes();
        holds += qint64(decoded.width()) * decoded.height() * (stores == QImage::Format_RGBA64 ? 8 : 4);
        if (asked.isValid() && asked != decoded)
            holds += qint64(asked.width()) * asked.height() * 4;
    }
    const DecodeBudget::Share share = DecodeBudget::take(holds);
    if (!share.granted())
        return {};
    QImage image = reader.read();
    // Cut short at the program's end, whatever the reader made of it.
    if (image.isNull() || ImageLimits::stopping())
        return {};
    const QSize target = boundedSize(image.size(), maxPixelSize);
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

// What the upright rows of pages turned a quarter by their TIFF orientation
// tag hold at once, across the program. Every upright row of such a page
// takes a column of each stored row, so its rows are made a window at a
// time, each window from one pass over the whole file (about a second for
// 33 megapixels). A page is given as large a window as this leaves room for:
// the first pages of a burst one of their whole page, and those begun while
// the room is taken one of kLeastTurnedWindow: a pass for a strip or two,
// about as many as a page begun in a burst reads within its limit.
class TurnedWindows {
public:
    static constexpr qint64 kBudget = qint64(64) << 20;
    static constexpr qint64 kLeastTurnedWindow = qint64(4) << 20;

    class Share {
    public:
        Share() = default;
        Share(Share &&other) noexcept
            : m_bytes(std::exchange(other.m_bytes, 0))
        {
        }
        Share &operator=(Share &&other) noexcept
        {
            if (this != &other) {
                giveBack(m_bytes);
                m_bytes = std::exchange(other.m_bytes, 0);
            }
            return *this;
        }
        ~Share() { giveBack(m_bytes); }
        qint64 bytes() const { return m_bytes; }

    private:
        friend class TurnedWindows;
        qint64 m_bytes = 0;
    };

    // Up to `wanted` bytes, as many as are free but never fewer than `least`
    // (nor more than `wanted`): never waits.
    static Share grant(qint64 wanted, qint64 least)
    {
        Share share;
        std::lock_guard lock(mutex());
        share.m_bytes = std::min(wanted, std::max(least, kBudget - taken()));
        taken() += share.m_bytes;
        return share;
    }

private:
    static void giveBack(qint64 bytes)
    {
        if (bytes <= 0)
            return;
        std::lock_guard lock(mutex());
        taken() -= bytes;
    }
    static std::mutex &mutex()
    {
        static std::mutex *m = new std::mutex;
        return *m;
    }
    static qint64 &taken()
    {
        static qint64 bytes = 0;
        return bytes;
    }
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

std::optional<QSize> ImageLoader::tooLargeToRead(const QString &path)
{
    const std::optional<Cost> cost = costOf(path);
    if (cost && cost->tooLarge())
        return cost->seen;
    return std::nullopt;
}

QString ImageLoader::tooLargeText(QSize seen)
{
    const QLocale english(QLocale::English);
    return QStringLiteral("Too large to show · %1 × %2 pixels").arg(english.toString(seen.width()), english.toString(seen.height()));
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
    pixelBudget = std::min(pixelBudget, ImageLimits::fullDecodePixels());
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

void ImageLoader::prepareRows(const QString &path)
{
    if (regularFileStamp(path) && isHeif(path) && !tooLargeToRead(path))
        HeifReader::prepareGrey(path);
}

std::optional<QSize> ImageLoader::pixelSize(const QString &path)
{
    if (!QFileInfo(path).isFile() || !plausible(path))
        return std::nullopt;
    const std::optional<QSize> size = seenSize(path);
    if (!size || !ImageLimits::believable(*size))
        return std::nullopt;
    return size;
}

struct ImageRows::Source {
    enum class Mode { closed, png, jpeg, whole, tiff, turned };
    Mode mode = Mode::closed;
    QString path;
    QSize size;
    int next = 0; // the first row not yet handed out
    PngRows png;
    // A JPEG of several scans: its coefficients, given back once they are gone.
    DecodeBudget::Share jpegShare;
    std::optional<JpegRows> jpeg;
    std::optional<TiffReader> tiff;
    QImage band;  // Mode::tiff: the rows last read
    QImage whole; // Mode::whole: the picture in grey
    // Mode::turned: the upright rows made last, from windowTop down, and
    // their share of the room for them.
    QImage window;
    int windowTop = 0;
    TurnedWindows::Share windowShare;
};

ImageRows::ImageRows(const QString &path)
    : m_source(std::make_unique<Source>())
{
    Source &s = *m_source;
    s.path = path;
    if (!regularFileStamp(path) || !plausible(path) || ImageLimits::stopping())
        return;
    // Refused from its header, before a row of it is read.
    const std::optional<QSize> seen = ImageLoader::pixelSize(path);
    if (ImageLoader::tooLargeToRead(path))
        return;
    switch (s.png.open(path)) {
    case PngRows::Opened::broken: return;
    case PngRows::Opened::notPng: break;
    case PngRows::Opened::ok:
        if (s.png.interlaced())
            break; // its rows come in passes over the whole picture
        if (ImageLimits::believable(s.png.size()) && s.png.expandToRgba()) {
            s.size = s.png.size();
            s.mode = Source::Mode::png;
        }
        return;
    }

    if (!seen)
        return;
    if (ImageLoader::isHeif(path)) {
        // libheif decodes it whole whatever is asked of it: kept whole, in grey.
        s.whole = HeifReader::loadGrey(path);
        s.size = s.whole.size();
        s.mode = s.whole.isNull() ? Source::Mode::closed : Source::Mode::whole;
        return;
    }
    if (isTiff(path)) {
        // Qt's TIFF reader neither cuts nor scales, and decodes a deep one
        // at eight bytes a pixel: libtiff reads it in bands. One turned a
        // quarter is turned as its bands are read, into grey; one of a
        // layout only Qt reads is read whole below, scaled down to what Qt
        // decodes whole if need be.
        switch (s.tiff.emplace().open(path, TiffReader::Order::upright)) {
        case TiffReader::Opened::refused: return;
        case TiffReader::Opened::cannot: s.tiff.reset(); break;
        case TiffReader::Opened::ok:
            s.size = s.tiff->size();
            s.mode = Source::Mode::tiff;
            return;
        }
        // Turned a quarter: its upright rows are made a window at a time
        // as they are read.
        if (const std::optional<TiffReader::Layout> layout = TiffReader::layout(path);
            layout && layout->inBands && layout->orientation >= ORIENTATION_LEFTTOP) {
            s.size = *seen;
            s.mode = Source::Mode::turned;
            return;
        }
    } else if (qint64(seen->width()) * seen->height() > ImageLimits::fullDecodePixels()) {
        QImageReader reader(path);
        reader.setAutoTransform(false);
        // A turned picture would have to be read whole to be turned; it is
        // read scaled, below.
        if (reader.transformation() == QImageIOHandler::TransformationNone) {
            // At the largest size one pass may cost: past it (a 200-megapixel
            // photo), scaled while it is decoded.
            if (s.jpeg.emplace().open(path)) {
                s.jpegShare = DecodeBudget::take(s.jpeg->wholeBytes());
                if (!s.jpegShare.granted())
                    return;
                if (s.jpeg->start(jpegEighths(*s.jpeg, 8))) {
                    s.size = s.jpeg->outputSize();
                    s.mode = Source::Mode::jpeg;
                    return;
                }
            }
            s.jpeg.reset();
            s.jpegShare = {};
        }
    }
    const QImage image = ImageLoader::loadWithin(path, ImageLimits::fullDecodePixels());
    if (image.isNull())
        return;
    s.whole = greyOnWhiteGround(image);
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

bool ImageRows::holdsLittle() const
{
    const Source &s = *m_source;
    switch (s.mode) {
    case Source::Mode::png:
    case Source::Mode::turned: return true; // its window is bounded across the program
    case Source::Mode::jpeg: return s.jpeg->wholeBytes() == 0;
    case Source::Mode::tiff: return s.tiff->readsRows();
    case Source::Mode::closed:
    case Source::Mode::whole: return false;
    }
    return false;
}

QImage ImageRows::readGrey(int count)
{
    Source &s = *m_source;
    if (s.mode == Source::Mode::closed || count <= 0 || s.next >= s.size.height())
        return {};

    const int n = std::min(count, s.size.height() - s.next);
    const QRect rows(0, s.next, s.size.width(), n);
    QImage grey;
    // Once the program is ending, no more rows are read: it closes as a broken file does.
    switch (ImageLimits::stopping() ? Source::Mode::closed : s.mode) {
    case Source::Mode::closed: break;
    case Source::Mode::png: {
        // An opaque picture's fourth byte is filler: nothing to put on white.
        QImage rgba(rows.size(), s.png.hasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        if (!rgba.isNull() && s.png.read(rgba.bits(), n, rgba.bytesPerLine()))
            grey = greyOnWhiteGround(rgba);
        break;
    }
    case Source::Mode::whole:
        grey = s.whole.copy(rows);
        if (rows.bottom() + 1 == s.size.height())
            s.whole = QImage();
        break;
    case Source::Mode::jpeg: {
        QImage rgbx(rows.size(), QImage::Format_RGBX8888);
        if (!rgbx.isNull() && s.jpeg->read(rgbx.bits(), n, rgbx.bytesPerLine()))
            grey = greyOnWhiteGround(rgbx);
        break;
    }
    case Source::Mode::tiff:
        // The band is kept for the next read: a fresh one costs the time of
        // mapping its pages in again.
        if (s.tiff->read(s.next, n, s.band))
            grey = greyOnWhiteGround(QImage(s.band.constBits(), s.band.width(), n, s.band.bytesPerLine(), s.band.format()));
        break;
    case Source::Mode::turned:
        if (s.window.isNull() || s.next + n > s.windowTop + s.window.height()) {
            // The last window goes before the next is made.
            s.window = QImage();
            s.windowShare = {};
            const qint64 rowBytes = s.size.width();
            s.windowShare =
                TurnedWindows::grant(rowBytes * (s.size.height() - s.next), std::max(rowBytes * n, TurnedWindows::kLeastTurnedWindow));
            const std::optional<QImage> window = readTurnedTiffGrey(s.path, s.next, int(s.windowShare.bytes() / rowBytes));
            if (window && window->size() == QSize(s.size.width(), int(s.windowShare.bytes() / rowBytes)))
                s.window = *window;
            s.windowTop = s.next;
        }
        if (!s.window.isNull())
            grey = s.window.copy(0, s.next - s.windowTop, s.size.width(), n);
        break;
    }
    if (grey.isNull()) {
        s.mode = Source::Mode::closed;
        s.whole = QImage();
        s.band = QImage();
        s.window = QImage();
        s.windowShare = {};
        s.jpeg.reset();
        s.jpegShare = {};
        return {};
    }
    s.next += n;
    if (s.next == s.size.height()) {
        s.band = QImage();
        s.window = QImage();
        s.windowShare = {};
        s.jpeg.reset();
        s.jpegShare = {};
    }
    return grey;
}

} // namespace brisolt