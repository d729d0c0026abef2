#include "platform/HeifReader.h"
#include "platform/ImageLimits.h"
#include "platform/ImageLoader.h"
#include "platform/TiffReader.h"

#include "HeapPeak.h"
#include "ImageFixtures.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QScopeGuard>
#include <QtEndian>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tiffio.h>
#include <vector>

using namespace brisolt;

namespace {

// Lowers what Qt decodes whole to `megabytes` (at four bytes a pixel) until
// the guard goes: a small fixture is then past it as a large picture is past
// the real limit.
[[nodiscard]] auto lowerDecodeLimit(int megabytes)
{
    const int was = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(megabytes);
    return qScopeGuard([was] { QImageReader::setAllocationLimit(was); });
}

// How a TIFF stores its picture. Samples are 8 bits, or one bit for bilevel.
struct TiffLayout {
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t alpha = 0;        // the kind of a last extra sample, if any
    uint32_t tile = 0;         // square tiles of this side, else strips
    uint32_t rowsPerStrip = 0; // 0: libtiff's default, a few kilobytes a strip
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t compression = COMPRESSION_LZW;
};

// Writes a TIFF whose stored rows `row` fills in, one at a time, so that a
// picture too large to hold costs a row of memory here too.
bool writeTiff(const QString &path, QSize size, const TiffLayout &layout, const std::function<void(int, uchar *)> &row,
               const QList<QRgb> &palette = {})
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    const auto close = qScopeGuard([tif] { TIFFClose(tif); });
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.alpha) {
        const uint16_t kinds[] = {layout.alpha};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    if (!palette.isEmpty()) {
        std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
        for (int i = 0; i < palette.size() && i < 256; ++i) {
            r[size_t(i)] = uint16_t(qRed(palette[i]) * 257);
            g[size_t(i)] = uint16_t(qGreen(palette[i]) * 257);
            b[size_t(i)] = uint16_t(qBlue(palette[i]) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const size_t rowBytes = (size_t(size.width()) * layout.samples * layout.bits + 7) / 8;
    if (!layout.tile) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip ? layout.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
        std::vector<uchar> line(rowBytes);
        for (int y = 0; y < size.height(); ++y) {
            row(y, line.data());
            if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0)
                return false;
        }
        return true;
    }
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tile);
    const size_t pixelBytes = layout.samples * layout.bits / 8;
    std::vector<uchar> rows(rowBytes * layout.tile);
    std::vector<uchar> tile(size_t(TIFFTileSize(tif)));
    for (int top = 0; top < size.height(); top += int(layout.tile)) {
        std::fill(rows.begin(), rows.end(), 0);
        for (int y = top; y < size.height() && y < top + int(layout.tile); ++y)
            row(y, rows.data() + size_t(y - top) * rowBytes);
        for (int left = 0; left < size.width(); left += int(layout.tile)) {
            std::fill(tile.begin(), tile.end(), 0);
            const size_t across = std::min<size_t>(layout.tile, size_t(size.width() - left)) * pixelBytes;
            for (uint32_t y = 0; y < layout.tile; ++y)
                std::memcpy(tile.data() + y * layout.tile * pixelBytes, rows.data() + y * rowBytes + left * pixelBytes, across);
            if (TIFFWriteTile(tif, tile.data(), uint32_t(left), uint32_t(top), 0, 0) < 0)
                return false;
        }
    }
    return true;
}

// The rows of `stored`, as they are in memory, for writeTiff.
std::function<void(int, uchar *)> rowsOf(const QImage &stored)
{
    const size_t bytes = (size_t(stored.width()) * size_t(stored.depth()) + 7) / 8; // without the padding
    return [stored, bytes](int y, uchar *row) { std::memcpy(row, stored.constScanLine(y), bytes); };
}

// Every row ImageRows gives, in one picture; null if a band fails.
QImage allRows(ImageRows &rows, int bandHeight)
{
    QImage all(rows.size(), QImage::Format_Grayscale8);
    int read = 0;
    for (QImage band; !(band = rows.readGrey(bandHeight)).isNull(); read += band.height()) {
        if (band.format() != QImage::Format_Grayscale8 || band.width() != all.width())
            return {};
        for (int y = 0; y < band.height(); ++y)
            std::memcpy(all.scanLine(read + y), band.constScanLine(y), size_t(all.width()));
    }
    return read == all.height() ? all : QImage();
}

// A page whose corners differ, so that a flipped or mirrored reading shows:
// a dark block at the top left, a band of red and one of blue lower down.
QImage page(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(20, 20, 100, 200, Qt::black);
    p.fillRect(0, h * 5 / 12, w, h / 6, QColor(200, 60, 40));
    p.fillRect(w / 2, h * 3 / 4, w / 2, h / 5, QColor(40, 80, 200));
    p.setPen(Qt::black);
    p.drawText(40, h / 3, QStringLiteral("Invoice 4711 due"));
    return image;
}

// What a file whose orientation tag is `orientation` stores for `picture` to
// show upright: the tag's turn (a quarter clockwise, after mirroring or
// flipping, as EXIF and Qt's reader take it) undone.
QImage storedAs(const QImage &picture, int orientation)
{
    const bool mirrored = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT
        || orientation == ORIENTATION_LEFTBOT;
    const bool flipped = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_LEFTTOP
        || orientation == ORIENTATION_LEFTBOT;
    const QImage unturned = orientation >= ORIENTATION_LEFTTOP ? picture.transformed(QTransform().rotate(-90)) : picture;
    return unturned.mirrored(mirrored, flipped);
}

// A baseline JPEG of one grey, written a row at a time by libjpeg: a picture
// of any size in the memory of a row.
QByteArray flatJpeg(QSize size)
{
    return test::jpegOfRows(size, [&size](int, uchar *row) { std::memset(row, 0xb0, size_t(size.width()) * 3); });
}

// A small progressive JPEG whose frame header claims `size`: all a reader
// learns before it decodes.
QByteArray progressiveJpegClaiming(QSize size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(test::twoTone(64, 64));
    const qsizetype frame = bytes.indexOf(QByteArray::fromHex("ffc2"));
    if (frame < 0)
        return {};
    qToBigEndian(quint16(size.height()), bytes.data() + frame + 5);
    qToBigEndian(quint16(size.width()), bytes.data() + frame + 7);
    return bytes;
}

// A PNG's header claiming `size`, with a scrap of data: what is judged
// before a row is read.
QByteArray headerOnlyPng(QSize size, bool interlaced)
{
    QByteArray png = test::pngHeader(quint32(size.width()), quint32(size.height()));
    if (interlaced) {
        // The header chunk's last byte, and its checksum anew.
        QByteArray header = png.mid(16, 13);
        header[12] = 1;
        png = png.left(8) + test::pngChunk("IHDR", header);
    }
    return png + test::pngChunk("IDAT", QByteArray(16, '\0')) + test::pngChunk("IEND", {});
}

} // namespace

class TestImageLoader : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    void readsEveryFormatWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("png") << QStringLiteral("shot.png") << QImage::Format_RGB32;
        // As image editors write pictures of a few flat colours.
        QTest::newRow("png, 1-bit palette") << QStringLiteral("mono.png") << QImage::Format_Mono;
        QTest::newRow("png, 8-bit palette") << QStringLiteral("indexed.png") << QImage::Format_Indexed8;
        QTest::newRow("jpeg") << QStringLiteral("shot.jpg") << QImage::Format_RGB32;
        QTest::newRow("tiff") << QStringLiteral("shot.tiff") << QImage::Format_RGB32;
        QTest::newRow("heic") << QStringLiteral("shot.heic") << QImage::Format_RGB32;
        // Named by habit, not by content.
        QTest::newRow("heic named png") << QStringLiteral("really-heic.png") << QImage::Format_RGB32;
    }
    void readsEveryFormatWhole()
    {
        QFETCH(QString, name);
        QFETCH(QImage::Format, format);
        const QString path = env.path(name);
        const QImage rgb = test::twoTone(1440, 900);
        const QImage source =
            format == QImage::Format_RGB32 ? rgb : rgb.convertToFormat(format, {qRgb(255, 0, 0), qRgb(0, 0, 255)}, Qt::ThresholdDither);
        if (name.endsWith(u".heic") || name.startsWith(u"really-heic"))
            QVERIFY2(test::writeHeic(source, path), "could not encode a HEIC fixture");
        else
            QVERIFY(source.save(path));

        QCOMPARE(ImageLoader::pixelSize(path), std::optional<QSize>(QSize(1440, 900)));
        const QImage whole = ImageLoader::load(path);
        QCOMPARE(whole.size(), QSize(1440, 900));
        QVERIFY(whole.pixelColor(720, 20).red() > 180 && whole.pixelColor(720, 880).blue() > 180);
        const QImage bounded = ImageLoader::load(path, 1024);
        QCOMPARE(bounded.size(), QSize(1024, 640));
        QVERIFY2(bounded.pixelColor(512, 20).red() > 180 && bounded.pixelColor(512, 620).blue() > 180,
                 qPrintable(bounded.pixelColor(512, 20).name() + u' ' + bounded.pixelColor(512, 620).name()));
    }

    // A large 1-bit picture goes down in two steps; both keep its colours.
    void largeOneBitPicturesKeepTheirColours()
    {
        const QString path = env.path(QStringLiteral("vast-mono.png"));
        const QImage source =
            test::twoTone(6000, 3750).convertToFormat(QImage::Format_Mono, {qRgb(255, 0, 0), qRgb(0, 0, 255)}, Qt::ThresholdDither);
        QVERIFY(source.save(path));
        const QImage bounded = ImageLoader::load(path, 1024);
        QCOMPARE(bounded.size(), QSize(1024, 640));
        QVERIFY2(bounded.pixelColor(512, 20).red() > 180 && bounded.pixelColor(512, 620).blue() > 180,
                 qPrintable(bounded.pixelColor(512, 20).name() + u' ' + bounded.pixelColor(512, 620).name()));
    }

    void smallImagesAreNeverEnlarged()
    {
        const QString path = env.path(QStringLiteral("small.heic"));
        QVERIFY(test::writeHeic(test::twoTone(300, 200), path));
        QCOMPARE(ImageLoader::load(path, 1024).size(), QSize(300, 200));
    }

    void unreadableFilesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("text") << QByteArray("plain words, not an image");
        // A HEIF header with nothing behind it.
        QTest::newRow("truncated heic") << QByteArray::fromHex("00000018667479706865696300000000");
    }
    void unreadableFilesGiveNothing()
    {
        QFETCH(QByteArray, contents);
        QString path = env.path(QStringLiteral("broken-%1.heic").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        if (!contents.isNull())
            path = env.writeFile(QFileInfo(path).fileName(), contents);
        QVERIFY(ImageLoader::load(path).isNull());
        QCOMPARE(ImageLoader::pixelSize(path), std::nullopt);
        // A folder with an image's name is not an image either.
        QVERIFY(ImageLoader::load(env.home()).isNull());
    }

    // Headers that promise what the file does not hold are never handed to
    // a decoder: libpng allocates what a chunk claims, gigabytes for a file
    // of a hundred bytes. The honest twin shows the fixture itself is sound.
    void lyingHeadersAreNotDecoded_data()
    {
        QTest::addColumn<QByteArray>("lying");
        QTest::addColumn<QByteArray>("honest");
        QTest::newRow("text chunk claims 2 GB") << test::pngWithText(0x7ffffff0) << test::pngWithText();
        QTest::newRow("more pixels than any screen") << test::pngWithText(-1, 40000, 40000) << QByteArray();
    }
    void lyingHeadersAreNotDecoded()
    {
        QFETCH(QByteArray, lying);
        QFETCH(QByteArray, honest);
        const QString path = env.writeFile(QStringLiteral("lying.png"), lying);
        const test::HeapPeak peak;
        QVERIFY(ImageLoader::load(path).isNull());
        QVERIFY(ImageLoader::load(path, 512).isNull());
        QCOMPARE(ImageLoader::pixelSize(path), std::nullopt);
        QVERIFY2(peak.grownMB() < 16, qPrintable(QStringLiteral("peak grew by %1 MB").arg(peak.grownMB())));
        if (!honest.isEmpty()) {
            const QString twin = env.writeFile(QStringLiteral("honest.png"), honest);
            QCOMPARE(ImageLoader::load(twin).size(), QSize(16, 16));
            QCOMPARE(ImageLoader::pixelSize(twin), std::optional<QSize>(QSize(16, 16)));
        }
    }

    // A file that failed is not decoded again while it stays as it was: here
    // it is mended behind the loader's back, keeping its size and time, and
    // still gives nothing until its time moves.
    void aFailedDecodeIsRememberedUntilTheFileChanges()
    {
        const QDateTime stamp = QDateTime::fromString(QStringLiteral("2024-03-01T10:00:00.000Z"), Qt::ISODateWithMs);
        const QString path = env.path(QStringLiteral("mended.png"));
        auto write = [&](const QByteArray &bytes) {
            QFile file(env.writeFile(QStringLiteral("mended.png"), bytes));
            return file.open(QIODevice::ReadWrite) && file.setFileTime(stamp, QFileDevice::FileModificationTime);
        };
        // Its text chunk claims a byte more than it has, so libpng reads out of step.
        QVERIFY(write(test::pngWithText(14)));
        QVERIFY(ImageLoader::load(path).isNull());

        QVERIFY(write(test::pngWithText(13)));
        QCOMPARE(ImageLoader::pixelSize(path), std::optional<QSize>(QSize(16, 16)));
        QVERIFY(ImageLoader::load(path).isNull());
        // Another bound is another decode.
        QCOMPARE(ImageLoader::load(path, 8).size(), QSize(8, 8));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp.addSecs(1), QFileDevice::FileModificationTime));
        QCOMPARE(ImageLoader::load(path).size(), QSize(16, 16));
    }

    // However deep its samples, a picture larger than Qt decodes whole shows
    // scaled down, in a few rows' memory: at the size of the grid's tile and
    // the card's thumbnail, and within the detail sheet's budget. What Qt
    // decodes whole is made smaller, and the picture with it.
    void everyDepthLoadsScaledDown_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("colourType");
        QTest::newRow("16-bit RGBA") << int(QImage::Format_RGBA64) << 16 << 6;
        QTest::newRow("palette") << int(QImage::Format_Indexed8) << 8 << 3;
        QTest::newRow("16-bit grey") << int(QImage::Format_Grayscale16) << 16 << 0;
        QTest::newRow("8-bit grey") << int(QImage::Format_Grayscale8) << 8 << 0;
        QTest::newRow("8-bit RGB") << int(QImage::Format_RGB888) << 8 << 2;
    }
    void everyDepthLoadsScaledDown()
    {
        QFETCH(int, format);
        QFETCH(int, depth);
        QFETCH(int, colourType);
        const auto restore = lowerDecodeLimit(4); // a million pixels
        const QSize size(2880, 1600);
        QVERIFY(qint64(size.width()) * size.height() > 4 * ImageLimits::fullDecodePixels());
        const QString path = env.path(QStringLiteral("deep-%1.png").arg(format));
        QVERIFY(test::writePngAs(path, size.width(), size.height(), QImage::Format(format)));
        QCOMPARE(test::pngDepthAndColourType(path), std::pair(depth, colourType));
        const bool grey = colourType == 0;
        const auto twoTone = [grey](const QImage &image) {
            const QColor top = image.pixelColor(image.width() / 2, 2);
            const QColor bottom = image.pixelColor(image.width() / 2, image.height() - 3);
            const bool ok = grey ? top.red() > bottom.red() + 20 && top.red() == top.blue()
                                 : top.red() > 200 && top.blue() < 40 && bottom.blue() > 200 && bottom.red() < 40;
            if (!ok)
                qWarning() << "top" << top.name() << "bottom" << bottom.name();
            return ok;
        };
        const test::HeapPeak tilePeak;
        const QImage tile = ImageLoader::load(path, 1024);
        QCOMPARE(tile.size(), size.scaled(1024, 1024, Qt::KeepAspectRatio));
        QVERIFY(twoTone(tile));
        QVERIFY2(tilePeak.grownMB() < 12, qPrintable(QStringLiteral("peak grew by %1 MB").arg(tilePeak.grownMB())));

        // The sheet's budget is more than Qt decodes whole.
        const test::HeapPeak sheetPeak;
        const QImage sheet = ImageLoader::loadWithin(path, qint64(1) << 24);
        QVERIFY(!sheet.isNull());
        QVERIFY(qint64(sheet.width()) * sheet.height() <= ImageLimits::fullDecodePixels());
        QVERIFY(sheet.width() >= 1350 && qAbs(sheet.height() - sheet.width() * 5 / 9) <= 1);
        QVERIFY(twoTone(sheet));
        // The picture itself at four bytes a pixel, and little besides: a
        // whole decode would take 18 MB at 8 bits, 36 MB at 16.
        QVERIFY2(sheetPeak.grownMB() < 4 + 12, qPrintable(QStringLiteral("peak grew by %1 MB").arg(sheetPeak.grownMB())));

        // And at full size, from the top down, a band of rows at a time.
        ImageRows rows(path);
        QVERIFY(rows.isOpen());
        QCOMPARE(rows.size(), size);
        int read = 0;
        int topGrey = -1;
        int bottomGrey = -1;
        for (QImage band; !(band = rows.readGrey(500)).isNull(); read += band.height()) {
            QCOMPARE(band.format(), QImage::Format_Grayscale8);
            QCOMPARE(band.width(), size.width());
            if (read == 0)
                topGrey = qGray(band.pixel(size.width() / 2, 0));
            bottomGrey = qGray(band.pixel(size.width() / 2, band.height() - 1));
        }
        QCOMPARE(read, size.height());
        QVERIFY2(topGrey > bottomGrey + 20, qPrintable(QStringLiteral("%1 over %2").arg(topGrey).arg(bottomGrey)));
    }

    // A deep PNG broken part-way goes through the row reader until the
    // damage. Every way of reading it gives nothing (a tile shows its
    // placeholder), and none crashes. One cut through a chunk is not even
    // handed to the decoder.
    void brokenDeepPngsGiveNothing_data()
    {
        QTest::addColumn<int>("damage");
        QTest::addColumn<bool>("rowsBeforeTheDamage");
        QTest::newRow("truncated") << int(test::PngDamage::truncated) << false;
        QTest::newRow("cut between chunks") << int(test::PngDamage::cutBetweenChunks) << true;
        QTest::newRow("corrupt data") << int(test::PngDamage::corruptData) << true;
        QTest::newRow("bad checksum") << int(test::PngDamage::badChecksum) << true;
    }
    void brokenDeepPngsGiveNothing()
    {
        QFETCH(int, damage);
        QFETCH(bool, rowsBeforeTheDamage);
        const QString source = env.path(QStringLiteral("deep-source.png"));
        if (!QFileInfo::exists(source))
            QVERIFY(test::writePngAs(source, 2400, 1500, QImage::Format_RGBA64));
        QCOMPARE(ImageLoader::load(source, 1024).size(), QSize(1024, 640)); // sound before the damage
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray broken = test::damagedPng(file.readAll(), test::PngDamage(damage));
        QVERIFY(!broken.isEmpty());
        const QString path = env.writeFile(QStringLiteral("broken-%1.png").arg(damage), broken);
        QCOMPARE(test::pngDepthAndColourType(path), std::pair(16, 6));

        QVERIFY(ImageLoader::load(path, 1024).isNull());
        QVERIFY(ImageLoader::load(path).isNull());
        QVERIFY(ImageLoader::loadWithin(path, 1 << 20).isNull());
        ImageRows rows(path);
        QCOMPARE(rows.isOpen(), rowsBeforeTheDamage);
        int read = 0;
        for (QImage band; !(band = rows.readGrey(100)).isNull();)
            read += band.height();
        QVERIFY2(read < 1500, qPrintable(QString::number(read)));
        QVERIFY(rows.readGrey(100).isNull());
    }

    // Past what Qt decodes whole, a picture still comes in rows: a PNG of
    // any depth from its rows, a JPEG in one pass libjpeg makes, a TIFF in
    // bands libtiff reads.
    void rowsOfPicturesPastTheDecodeLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("comesAt");
        QTest::newRow("png") << QStringLiteral("tall.png") << QSize(600, 2400);
        QTest::newRow("jpeg") << QStringLiteral("tall.jpg") << QSize(600, 2400);
        QTest::newRow("tiff") << QStringLiteral("tall.tiff") << QSize(600, 2400);
    }
    void rowsOfPicturesPastTheDecodeLimit()
    {
        QFETCH(QString, name);
        QFETCH(QSize, comesAt);
        const QString path = env.path(name);
        QVERIFY(test::twoTone(600, 2400).save(path));
        const auto restore = lowerDecodeLimit(4); // a million pixels
        QVERIFY(ImageLoader::load(path).isNull());

        ImageRows rows(path);
        QCOMPARE(rows.isOpen(), comesAt.isValid());
        if (!comesAt.isValid()) {
            QVERIFY(rows.readGrey(300).isNull());
            return;
        }
        QCOMPARE(rows.size(), comesAt);
        QList<int> greys;
        for (QImage band; !(band = rows.readGrey(300)).isNull();) {
            QCOMPARE(band.width(), comesAt.width());
            for (int y = 0; y < band.height(); ++y)
                greys.append(qGray(band.pixel(band.width() / 2, y)));
        }
        QCOMPARE(greys.size(), comesAt.height());
        // Red above blue, row for row: the lighter grey down to the middle.
        const int red = greys.first();
        const int blue = greys.last();
        QVERIFY2(red > blue + 20, qPrintable(QStringLiteral("%1 over %2").arg(red).arg(blue)));
        const int middle = comesAt.height() / 2;
        QVERIFY(qAbs(greys[middle - 8] - red) < 8 && qAbs(greys[middle + 8] - blue) < 8);
    }

    // Text recognition reads a transparent picture as a page shows it, on
    // white: with the alpha dropped its ground went black and dark text on it
    // vanished. Rows from a PNG, a TIFF's bands, a TIFF turned as it is read,
    // and a picture Qt decodes whole.
    void transparentGroundsReadWhite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("orientation");
        QTest::newRow("png") << QStringLiteral("clear.png") << 0;
        // Its clear colours in a transparency chunk, not in a channel.
        QTest::newRow("png, palette") << QStringLiteral("clear-palette.png") << 0;
        QTest::newRow("tiff") << QStringLiteral("clear.tiff") << int(ORIENTATION_TOPLEFT);
        QTest::newRow("tiff, turned") << QStringLiteral("clear-turned.tiff") << int(ORIENTATION_RIGHTTOP);
        QTest::newRow("icon") << QStringLiteral("clear.ico") << 0;
    }
    void transparentGroundsReadWhite()
    {
        QFETCH(QString, name);
        QFETCH(int, orientation);
        QImage clear(200, 120, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        QPainter p(&clear);
        p.fillRect(20, 20, 60, 40, Qt::black);
        p.fillRect(0, 80, 200, 20, QColor(0, 0, 0, 128));
        p.end();
        const QString path = env.path(name);
        if (orientation) {
            TiffLayout layout;
            layout.samples = 4;
            layout.alpha = EXTRASAMPLE_UNASSALPHA;
            layout.orientation = uint16_t(orientation);
            const QImage stored = storedAs(clear, orientation).convertToFormat(QImage::Format_RGBA8888);
            QVERIFY(writeTiff(path, stored.size(), layout, rowsOf(stored)));
        } else if (name.contains(u"palette")) {
            QVERIFY(
                clear.convertToFormat(QImage::Format_Indexed8, {qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 255), qRgba(0, 0, 0, 128)}).save(path));
            QCOMPARE(test::pngDepthAndColourType(path).second, 3);
        } else {
            QVERIFY(clear.save(path));
        }

        ImageRows rows(path);
        QVERIFY(rows.isOpen());
        QCOMPARE(rows.size(), clear.size());
        const QImage grey = allRows(rows, 50);
        QVERIFY(!grey.isNull());
        QVERIFY2(qGray(grey.pixel(150, 30)) > 250, "the ground is not white");
        QVERIFY2(qGray(grey.pixel(50, 40)) < 10, "the opaque block is not black");
        QVERIFY2(qAbs(qGray(grey.pixel(100, 90)) - 128) < 10, "the half-clear band is not mid-grey");
    }

    // A TIFF past what Qt decodes whole comes in bands with the very rows,
    // in the very greys, that Qt's whole decode of it gives, however it is
    // stored; and shows upright, scaled down from bands of its stored rows.
    // One turned a quarter comes at its full size too, turned as it is read.
    void tiffsPastTheDecodeLimitComeInBands_data()
    {
        QTest::addColumn<int>("photometric");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("tile");
        QTest::addColumn<int>("rowsPerStrip");
        QTest::addColumn<int>("orientation");
        const int top = ORIENTATION_TOPLEFT;
        QTest::newRow("rgb") << PHOTOMETRIC_RGB << 8 << 0 << 0 << 0 << top;
        QTest::newRow("rgb, one strip") << PHOTOMETRIC_RGB << 8 << 0 << 0 << 1600 << top;
        QTest::newRow("rgb, 16 bits, one strip") << PHOTOMETRIC_RGB << 16 << 0 << 0 << 1600 << top;
        QTest::newRow("rgb and alpha") << PHOTOMETRIC_RGB << 8 << EXTRASAMPLE_UNASSALPHA << 0 << 0 << top;
        QTest::newRow("grey") << PHOTOMETRIC_MINISBLACK << 8 << 0 << 0 << 0 << top;
        QTest::newRow("grey, 16 bits") << PHOTOMETRIC_MINISBLACK << 16 << 0 << 0 << 0 << top;
        QTest::newRow("palette") << PHOTOMETRIC_PALETTE << 8 << 0 << 0 << 0 << top;
        QTest::newRow("palette, one strip") << PHOTOMETRIC_PALETTE << 8 << 0 << 0 << 1600 << top;
        QTest::newRow("bilevel") << PHOTOMETRIC_MINISWHITE << 1 << 0 << 0 << 0 << top;
        QTest::newRow("rgb in tiles") << PHOTOMETRIC_RGB << 8 << 0 << 256 << 0 << top;
        QTest::newRow("mirrored") << PHOTOMETRIC_RGB << 8 << 0 << 0 << 0 << int(ORIENTATION_TOPRIGHT);
        QTest::newRow("flipped") << PHOTOMETRIC_RGB << 8 << 0 << 0 << 0 << int(ORIENTATION_BOTLEFT);
        QTest::newRow("flipped, one strip") << PHOTOMETRIC_RGB << 8 << 0 << 0 << 1600 << int(ORIENTATION_BOTLEFT);
        QTest::newRow("upside down") << PHOTOMETRIC_MINISBLACK << 8 << 0 << 0 << 0 << int(ORIENTATION_BOTRIGHT);
        QTest::newRow("upside down, in tiles") << PHOTOMETRIC_RGB << 8 << 0 << 128 << 0 << int(ORIENTATION_BOTRIGHT);
        QTest::newRow("turned right") << PHOTOMETRIC_RGB << 8 << 0 << 0 << 0 << int(ORIENTATION_RIGHTTOP);
        QTest::newRow("turned left") << PHOTOMETRIC_RGB << 8 << 0 << 0 << 0 << int(ORIENTATION_LEFTBOT);
        QTest::newRow("turned and mirrored") << PHOTOMETRIC_MINISBLACK << 8 << 0 << 0 << 0 << int(ORIENTATION_LEFTTOP);
        QTest::newRow("turned and flipped, in tiles") << PHOTOMETRIC_RGB << 8 << 0 << 128 << 0 << int(ORIENTATION_RIGHTBOT);
    }
    void tiffsPastTheDecodeLimitComeInBands()
    {
        QFETCH(int, photometric);
        QFETCH(int, bits);
        QFETCH(int, alpha);
        QFETCH(int, tile);
        QFETCH(int, rowsPerStrip);
        QFETCH(int, orientation);
        // The stored rows, so that the picture shows upright.
        QImage stored = storedAs(page(400, 1600), orientation);
        TiffLayout layout;
        layout.photometric = uint16_t(photometric);
        layout.bits = uint16_t(bits);
        layout.tile = uint32_t(tile);
        layout.rowsPerStrip = uint32_t(rowsPerStrip);
        layout.orientation = uint16_t(orientation);
        const QList<QRgb> colours{qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(200, 60, 40), qRgb(40, 80, 200)};
        QList<QRgb> palette;
        if (photometric == PHOTOMETRIC_MINISBLACK) {
            layout.samples = 1;
            stored = stored.convertToFormat(bits == 16 ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
        } else if (photometric == PHOTOMETRIC_PALETTE) {
            layout.samples = 1;
            palette = colours;
            stored = stored.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither);
        } else if (photometric == PHOTOMETRIC_MINISWHITE) {
            layout.samples = 1;
            stored = stored.convertToFormat(QImage::Format_Mono, {qRgb(255, 255, 255), qRgb(0, 0, 0)}, Qt::ThresholdDither);
        } else if (alpha) {
            layout.samples = 4;
            layout.alpha = uint16_t(alpha);
            stored = stored.convertToFormat(QImage::Format_RGBA8888);
        } else {
            stored = stored.convertToFormat(QImage::Format_RGB888);
        }
        // Qt has no format of three 16-bit samples: each byte is widened.
        const auto widened = [rgb = stored](int y, uchar *row) {
            for (int x = 0; x < rgb.width() * 3; ++x)
                reinterpret_cast<uint16_t *>(row)[x] = uint16_t(rgb.constScanLine(y)[x] * 257);
        };
        const QString path = env.path(QStringLiteral("stored-%1.tiff").arg(QTest::currentDataTag()));
        QVERIFY(writeTiff(path, stored.size(), layout, bits == 16 && layout.samples == 3 ? widened : rowsOf(stored), palette));

        // Qt's whole decode, turned upright: the dark block at the top left.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage whole = reader.read().convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(whole.size(), QSize(400, 1600));
        QVERIFY2(qGray(whole.pixel(70, 120)) < 60 && qGray(whole.pixel(360, 120)) > 200, "the fixture is not upright");

        const auto restore = lowerDecodeLimit(1); // a quarter of a million pixels
        QVERIFY(ImageLoader::load(path).isNull());

        // Shown as the grid's tile is, at a quarter of its size.
        const QImage shown = ImageLoader::load(path, 400);
        QCOMPARE(shown.size(), QSize(100, 400));
        QVERIFY2(qGray(shown.pixel(17, 30)) < 60 && qGray(shown.pixel(90, 30)) > 200 && qGray(shown.pixel(17, 385)) > 200, "not upright");

        ImageRows rows(path);
        QVERIFY(rows.isOpen());
        QCOMPARE(rows.size(), QSize(400, 1600));
        const QImage banded = allRows(rows, 300);
        QCOMPARE(banded.size(), whole.size());
        int worst = 0;
        QPoint at;
        for (int y = 0; y < whole.height(); ++y) {
            const uchar *bandedRow = banded.constScanLine(y);
            const uchar *wholeRow = whole.constScanLine(y);
            for (int x = 0; x < whole.width(); ++x) {
                const int d = qAbs(int(bandedRow[x]) - int(wholeRow[x]));
                if (d > worst)
                    worst = d, at = QPoint(x, y);
            }
        }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("off by %1 at %2,%3").arg(worst).arg(at.x()).arg(at.y())));

        // Turned a quarter, its rows also come a window at a time, each from
        // a pass over the file, as while other pages hold theirs: the same.
        if (orientation >= ORIENTATION_LEFTTOP) {
            for (const auto &[first, count] : {std::pair(0, 1), std::pair(300, 517), std::pair(1599, 1), std::pair(1200, 1000)}) {
                const std::optional<QImage> window = readTurnedTiffGrey(path, first, count);
                QVERIFY(window);
                QCOMPARE(*window, banded.copy(0, first, 400, std::min(count, 1600 - first)));
            }
        }
    }

    // Scaled down, a TIFF in each of the eight orientations its tag can
    // give shows as Qt's whole decode of it does.
    void tiffsShowUprightScaledDown_data()
    {
        QTest::addColumn<int>("orientation");
        for (int orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_LEFTBOT; ++orientation)
            QTest::addRow("%d", orientation) << orientation;
    }
    void tiffsShowUprightScaledDown()
    {
        QFETCH(int, orientation);
        const QImage stored = page(300, 600).convertToFormat(QImage::Format_RGB888);
        TiffLayout layout;
        layout.orientation = uint16_t(orientation);
        const QString path = env.path(QStringLiteral("oriented-%1.tiff").arg(orientation));
        QVERIFY(writeTiff(path, stored.size(), layout, rowsOf(stored)));
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage whole = reader.read();
        QVERIFY(!whole.isNull());

        const QImage shown = ImageLoader::load(path, 150);
        QCOMPARE(shown.size(), whole.size().scaled(150, 150, Qt::KeepAspectRatio));
        const QImage expected = whole.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int unlike = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                unlike += qAbs(qGray(shown.pixel(x, y)) - qGray(expected.pixel(x, y))) > 40;
        QVERIFY2(unlike * 50 < shown.width() * shown.height(), qPrintable(QStringLiteral("%1 pixels unlike").arg(unlike)));
    }

    // The picture of the complaint, made smaller along with what Qt decodes
    // whole: an LZW TIFF over five times that, read for its text in bands and
    // shown as the grid's tile and the detail sheet show it, each in a few
    // bands' memory (the whole picture would take 48 MB), with its mark far
    // down in its place. As image editors write it, in strips of a few rows;
    // at 16 bits a sample in one strip; bottom up in one strip, its rows read
    // from the end of the strip back; and turned a quarter, its text read
    // from a grey copy (12 MB) made upright as its stored bands come.
    void aLargeTiffIsReadAndShownInLittleMemory_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("rowsPerStrip");
        QTest::addColumn<int>("orientation");
        QTest::newRow("lzw") << 8 << 0 << int(ORIENTATION_TOPLEFT);
        QTest::newRow("16 bits, one strip") << 16 << 3000 << int(ORIENTATION_TOPLEFT);
        QTest::newRow("bottom up, one strip") << 8 << 3000 << int(ORIENTATION_BOTLEFT);
        // Its text read from its stored bands, each turned as it comes,
        // without a copy of the whole picture in colour.
        QTest::newRow("turned a quarter") << 8 << 0 << int(ORIENTATION_RIGHTTOP);
    }
    void aLargeTiffIsReadAndShownInLittleMemory()
    {
        QFETCH(int, bits);
        QFETCH(int, rowsPerStrip);
        QFETCH(int, orientation);
        const auto restore = lowerDecodeLimit(8); // two million pixels
        const QSize size(4000, 3000);
        QVERIFY(qint64(size.width()) * size.height() > 5 * ImageLimits::fullDecodePixels());
        const QRect mark(500, 2800, 500, 100);
        const bool bottomUp = orientation == ORIENTATION_BOTLEFT;
        // Turned a quarter to the right, as stored: its rows are the upright
        // picture's columns, from the right.
        const bool turned = orientation == ORIENTATION_RIGHTTOP;
        const QSize stored = turned ? size.transposed() : size;
        // A white row, and one crossing the mark; a 16-bit white is all ones too.
        const int sampleBytes = 3 * (bits / 8);
        const size_t rowBytes = size_t(stored.width()) * size_t(sampleBytes);
        const QByteArray white(qsizetype(rowBytes), char(0xff));
        QByteArray marked = white;
        const int across = turned ? mark.height() : mark.width();
        marked.replace(qsizetype(turned ? mark.top() : mark.left()) * sampleBytes, qsizetype(across) * sampleBytes,
                       QByteArray(qsizetype(across) * sampleBytes, 0));
        const auto row = [&](int at, uchar *line) {
            const int x = stored.height() - 1 - at;
            const int y = bottomUp ? size.height() - 1 - at : at;
            const bool crosses = turned ? x >= mark.left() && x <= mark.right() : y >= mark.top() && y <= mark.bottom();
            std::memcpy(line, (crosses ? marked : white).constData(), rowBytes);
        };
        TiffLayout layout;
        layout.bits = uint16_t(bits);
        layout.rowsPerStrip = uint32_t(rowsPerStrip);
        layout.orientation = uint16_t(orientation);
        const QString path = env.path(QStringLiteral("large-%1.tiff").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(writeTiff(path, stored, layout, row));
        QVERIFY(ImageLoader::load(path).isNull());

        const test::HeapPeak readPeak;
        ImageRows rows(path);
        QVERIFY(rows.isOpen());
        QCOMPARE(rows.size(), size);
        QList<int> dark; // the rows dark in the middle of the mark
        int read = 0;
        bool clearBeside = true;
        for (QImage band; !(band = rows.readGrey(256)).isNull(); read += band.height()) {
            QCOMPARE(band.width(), size.width());
            for (int y = 0; y < band.height(); ++y) {
                const uchar *line = band.constScanLine(y);
                if (line[mark.center().x()] < 30)
                    dark.append(read + y);
                clearBeside = clearBeside && line[mark.left() - 1] > 225 && line[mark.right() + 1] > 225;
            }
        }
        QCOMPARE(read, size.height());
        QCOMPARE(dark.size(), mark.height());
        QCOMPARE(dark.first(), mark.top());
        QCOMPARE(dark.last(), mark.bottom());
        QVERIFY(clearBeside);
        QVERIFY2(readPeak.grownMB() < 28, qPrintable(QStringLiteral("peak grew by %1 MB").arg(readPeak.grownMB())));

        // The mark in its place, seen smaller.
        const auto shows = [&](const QImage &image) {
            const qreal scale = qreal(image.width()) / size.width();
            const QPoint inMark = mark.center() * scale;
            const QPoint above = QPoint(mark.center().x(), mark.top() - 40) * scale;
            const QPoint beside = QPoint(mark.right() + 40, mark.center().y()) * scale;
            const bool ok = qGray(image.pixel(inMark)) < 30 && qGray(image.pixel(above)) > 225 && qGray(image.pixel(beside)) > 225;
            if (!ok)
                qWarning() << qGray(image.pixel(inMark)) << qGray(image.pixel(above)) << qGray(image.pixel(beside));
            return ok;
        };
        const test::HeapPeak tilePeak;
        const QImage tile = ImageLoader::load(path, 1000);
        QCOMPARE(tile.size(), QSize(1000, 750));
        QVERIFY(shows(tile));
        QVERIFY2(tilePeak.grownMB() < 28, qPrintable(QStringLiteral("peak grew by %1 MB").arg(tilePeak.grownMB())));
        const test::HeapPeak sheetPeak;
        const QImage sheet = ImageLoader::loadWithin(path, 1'500'000);
        QCOMPARE(sheet.width(), 1414);
        QVERIFY(qAbs(sheet.height() - 1060) <= 1);
        QVERIFY(shows(sheet));
        QVERIFY2(sheetPeak.grownMB() < 28, qPrintable(QStringLiteral("peak grew by %1 MB").arg(sheetPeak.grownMB())));
    }

    // A TIFF broken past its header gives rows up to the damage and then
    // nothing, and libtiff's complaint goes to the log. One claiming more
    // pixels than are believable is not read at all.
    void brokenTiffsFailCleanly_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("opens");
        QTest::newRow("cut short") << QStringLiteral("cut") << true;
        QTest::newRow("corrupt strips") << QStringLiteral("strips") << true;
        QTest::newRow("corrupt tiles") << QStringLiteral("tiles") << true;
        QTest::newRow("unbelievably large") << QStringLiteral("large") << false;
    }
    void brokenTiffsFailCleanly()
    {
        QFETCH(QString, damage);
        QFETCH(bool, opens);
        QByteArray bytes;
        if (damage == u"cut") {
            bytes = test::headerFirstTiff(1200, 1000);
            bytes.truncate(bytes.size() / 2);
        } else if (damage == u"large") {
            bytes = test::headerFirstTiff(200000, 200000);
        } else {
            TiffLayout layout;
            layout.tile = damage == u"tiles" ? 128 : 0;
            const QImage stored = page(600, 2400).convertToFormat(QImage::Format_RGB888);
            const QString sound = env.path(QStringLiteral("sound-%1.tiff").arg(damage));
            QVERIFY(writeTiff(sound, stored.size(), layout, rowsOf(stored)));
            QFile file(sound);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
            // The directory is written last: the middle of the file is pixels.
            bytes.replace(bytes.size() / 2, 2000, QByteArray(2000, char(0xff)));
        }
        const QString path = env.writeFile(QStringLiteral("broken-%1.tiff").arg(damage), bytes);
        const auto restore = lowerDecodeLimit(4); // a million pixels

        ImageRows rows(path);
        QCOMPARE(rows.isOpen(), opens);
        if (opens)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TIFF: ")));
        int read = 0;
        for (QImage band; !(band = rows.readGrey(100)).isNull();)
            read += band.height();
        QVERIFY2(read < rows.size().height() || !opens, qPrintable(QString::number(read)));
        QVERIFY(rows.readGrey(100).isNull());
    }

    // A tiny file may claim rows of gigabytes: a line of text is never that
    // wide, nor is a picture shown so. Such a TIFF is refused before a row of
    // it is allocated, for its text and for showing alike.
    void tiffsTooWideAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::newRow("bilevel, 67 million wide") << QStringLiteral("bilevel") << QSize(67'000'000, 16);
        QTest::newRow("grey, a billion wide") << QStringLiteral("grey") << QSize(1 << 30, 1);
    }
    void tiffsTooWideAreRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        const QString path = env.path(QStringLiteral("wide-%1.tiff").arg(kind));
        if (kind == u"grey") {
            // Its header alone: the picture would take a gigabyte.
            env.writeFile(QFileInfo(path).fileName(), test::headerFirstTiff(quint32(size.width()), quint32(size.height())));
        } else {
            TiffLayout layout;
            layout.compression = COMPRESSION_ADOBE_DEFLATE;
            if (kind == u"bilevel") {
                layout.photometric = PHOTOMETRIC_MINISWHITE;
                layout.samples = 1;
                layout.bits = 1;
            }
            QVERIFY(writeTiff(path, size, layout, [](int, uchar *) {}));
        }
        QVERIFY(QFileInfo(path).size() < 1 << 20);

        const test::HeapPeak peak;
        ImageRows rows(path);
        QVERIFY(!rows.isOpen());
        QVERIFY(rows.readGrey(256).isNull());
        QVERIFY(ImageLoader::load(path, 512).isNull());
        QVERIFY(ImageLoader::loadWithin(path, qint64(1) << 24).isNull());
        QVERIFY2(peak.grownMB() < 16, qPrintable(QStringLiteral("peak grew by %1 MB").arg(peak.grownMB())));
    }

    // Larger than Qt decodes whole: read scaled to the budget, keeping its shape.
    void veryLargePicturesLoadWithinABudget()
    {
        const QString path = env.writeFile(QStringLiteral("vast.png"), test::flatPng(11000, 5500));
        QVERIFY(ImageLoader::load(path).isNull());
        const QImage image = ImageLoader::loadWithin(path, 4'000'000);
        QVERIFY(image.width() * image.height() <= 4'000'000);
        QVERIFY(image.width() >= 2800 && image.height() == image.width() / 2);
        QVERIFY(qGray(image.pixel(image.width() / 2, 2)) < 64);
        QVERIFY(qGray(image.pixel(image.width() / 2, image.height() - 2)) > 160);
        // Within the budget it is read whole.
        const QString small = env.writeFile(QStringLiteral("small.png"), test::flatPng(300, 200));
        QCOMPARE(ImageLoader::loadWithin(small, 4'000'000).size(), QSize(300, 200));
    }

    // The size a picture is stored with is the size it is seen at: turned as
    // its orientation says, as it is shown (a quarter-turned shot stored at
    // its unturned size gets a portrait tile with the picture letterboxed in it).
    void sizesAreAsSeen_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("orientation");
        QTest::newRow("jpeg, turned right") << QStringLiteral("jpg") << int(ORIENTATION_RIGHTTOP);
        QTest::newRow("jpeg, turned left") << QStringLiteral("jpg") << int(ORIENTATION_LEFTBOT);
        QTest::newRow("jpeg, upside down") << QStringLiteral("jpg") << int(ORIENTATION_BOTRIGHT);
        QTest::newRow("tiff, turned right") << QStringLiteral("tiff") << int(ORIENTATION_RIGHTTOP);
        QTest::newRow("tiff, turned and mirrored") << QStringLiteral("tiff") << int(ORIENTATION_LEFTTOP);
        QTest::newRow("tiff, mirrored") << QStringLiteral("tiff") << int(ORIENTATION_TOPRIGHT);
    }
    void sizesAreAsSeen()
    {
        QFETCH(QString, format);
        QFETCH(int, orientation);
        const QImage seen = page(600, 400);
        const QImage stored = storedAs(seen, orientation).convertToFormat(QImage::Format_RGB888);
        const QString path = env.path(QStringLiteral("seen-%1.%2").arg(orientation).arg(format));
        if (format == u"jpg") {
            env.writeFile(QFileInfo(path).fileName(), test::jpegWithOrientation(stored, quint16(orientation)));
        } else {
            TiffLayout layout;
            layout.orientation = uint16_t(orientation);
            QVERIFY(writeTiff(path, stored.size(), layout, rowsOf(stored)));
        }
        QCOMPARE(ImageLoader::pixelSize(path), std::optional<QSize>(seen.size()));
        const QImage shown = ImageLoader::load(path);
        QCOMPARE(shown.size(), seen.size());
        QVERIFY2(qGray(shown.pixel(70, 120)) < 60 && qGray(shown.pixel(560, 120)) > 200, "not upright");
    }

    // What reading a picture costs its reader decides whether it is read,
    // not its pixels alone: a page a browser saves whole on a screen at twice
    // its size and a 108-megapixel photo are read in one pass that holds a
    // few rows; a 200-megapixel photo is read in one pass too, scaled while
    // libjpeg decodes it (to five eighths for its text, an eighth for a
    // card), and a phone's 48-megapixel HEIC whole, within the share of the
    // decode budget it takes. A picture whose pass would go on past what a
    // user waits for, or whose decode must hold more than its reader is
    // allowed, is refused from its headers, before a row of it is read, and
    // says its size.
    void whatReadingCostsDecidesWhatIsRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("rowsAt"); // invalid: refused
        QTest::addColumn<qint64>("heldMB");
        const QSize page(2880, 24000);
        QTest::newRow("png page of a screen at 2x")
            << QStringLiteral("page.png") << test::flatPng(2880, 24000) << page << page << qint64(64);
        const QSize photo(12000, 9000);
        QTest::newRow("baseline jpeg photo") << QStringLiteral("photo.jpg") << flatJpeg(photo) << photo << photo << qint64(64);
        const QSize camera(20000, 10000);
        QTest::newRow("baseline jpeg of 200 megapixels")
            << QStringLiteral("camera.jpg") << flatJpeg(camera) << camera << QSize(12500, 6250) << qint64(64);
        // A share of ten bytes a pixel would be all of its memory and more.
        const QSize phone(8064, 6048);
        const qint64 phonePixels = qint64(phone.width()) * phone.height();
        QTest::newRow("heic of 48 megapixels in tiles")
            << QStringLiteral("phone.heic") << test::heicOfTiles(phone, {test::twoTone(512, 512)}, [](int, int) { return 0; }) << phone
            << phone << phonePixels * (HeifReader::decodingBytes + 1) / (1 << 20);
        const QSize refused;
        QTest::newRow("png whose pass is too long")
            << QStringLiteral("endless.png") << headerOnlyPng(QSize(1920, 80000), false) << QSize(1920, 80000) << refused << qint64(4);
        QTest::newRow("interlaced png that Qt would decode whole")
            << QStringLiteral("interlaced.png") << headerOnlyPng(QSize(6000, 6000), true) << QSize(6000, 6000) << refused << qint64(4);
        QTest::newRow("tiff of a million strips")
            << QStringLiteral("strips.tiff") << test::sharedStripTiff(64, 1'000'000, 1) << QSize(64, 1'000'000) << refused << qint64(4);
        QTest::newRow("tiff of a billion pixels")
            << QStringLiteral("billion.tiff") << test::sharedStripTiff(1, 1u << 30, 1u << 16) << QSize(1, 1 << 30) << refused << qint64(4);
        QTest::newRow("progressive jpeg") << QStringLiteral("progressive.jpg") << progressiveJpegClaiming(QSize(12000, 12000))
                                          << QSize(12000, 12000) << refused << qint64(4);
        // Its coefficients alone, whatever the scale: 309 MB.
        QTest::newRow("progressive jpeg photo")
            << QStringLiteral("progressive photo.jpg") << progressiveJpegClaiming(photo) << photo << refused << qint64(4);
        const QSize vast(8192, 8704);
        QTest::newRow("heic past what libheif is asked to decode")
            << QStringLiteral("vast.heic") << test::heicOfTiles(vast, {test::twoTone(512, 512)}, [](int, int) { return 0; }) << vast
            << refused << qint64(4);
    }
    void whatReadingCostsDecidesWhatIsRead()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QSize, rowsAt);
        QFETCH(qint64, heldMB);
        QVERIFY(!bytes.isEmpty());
        const QString path = env.writeFile(name, bytes);
        const bool refused = !rowsAt.isValid();
        QCOMPARE(ImageLoader::pixelSize(path), std::optional<QSize>(size));
        QCOMPARE(ImageLoader::tooLargeToRead(path), refused ? std::optional<QSize>(size) : std::nullopt);
        const test::HeapPeak peak;
        ImageRows rows(path);
        QCOMPARE(rows.isOpen(), !refused);
        const QImage shown = ImageLoader::load(path, 512);
        QCOMPARE(shown.size(), refused ? QSize(0, 0) : size.scaled(512, 512, Qt::KeepAspectRatio));
        if (refused) {
            QVERIFY(ImageLoader::loadWithin(path, qint64(1) << 24).isNull());
            QVERIFY2(peak.grownMB() < heldMB, qPrintable(QStringLiteral("peak grew by %1 MB").arg(peak.grownMB())));
            return;
        }
        QCOMPARE(rows.size(), rowsAt);
        int read = 0;
        for (QImage band; !(band = rows.readGrey(256)).isNull();) {
            QCOMPARE(band.width(), rowsAt.width());
            read += band.height();
        }
        QCOMPARE(read, rowsAt.height());
        QVERIFY2(peak.grownMB() < heldMB, qPrintable(QStringLiteral("peak grew by %1 MB").arg(peak.grownMB())));
        if (rowsAt == size)
            return;
        // Too large for one pass at full size, the detail sheet's picture
        // still comes at the scale the sheet needs.
        const qint64 budget = qint64(1) << 24;
        const QImage sheet = ImageLoader::loadWithin(path, budget);
        const qint64 pixels = qint64(sheet.width()) * sheet.height();
        QVERIFY2(pixels <= budget && pixels > std::min(budget, qint64(size.width()) * size.height()) / 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(sheet.width()).arg(sheet.height())));
    }
};

QTEST_MAIN(TestImageLoader)
#include "tst_ImageLoader.moc"
