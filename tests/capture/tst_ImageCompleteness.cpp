#include "capture/ImageCompleteness.h"

#include "HeapPeak.h"
#include "ImageFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace brisolt;

Q_DECLARE_METATYPE(brisolt::ImageCompleteness)

namespace {

QImage picture(int w = 96, int h = 64)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w, h, Qt::white);
    for (int i = 0; i < 12; ++i)
        p.fillRect(i * 8, i * 4, 10, 6, QColor::fromHsv(i * 30, 200, 200));
    return image;
}

QByteArray encoded(const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(picture());
    return bytes;
}

// A JPEG carrying a small JPEG thumbnail in a metadata segment: the
// thumbnail's own end marker lies well before the end of the file.
QByteArray jpegWithThumbnail()
{
    const QByteArray outer = encoded("jpeg");
    QByteArray thumb;
    {
        QBuffer buffer(&thumb);
        buffer.open(QIODevice::WriteOnly);
        picture(16, 12).save(&buffer, "JPEG");
    }
    const QByteArray payload = QByteArray("Exif\0\0", 6) + thumb;
    const int length = payload.size() + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    return outer.left(2) + segment + outer.mid(2);
}

// LZW strips (as image editors save a TIFF), of noise: most of the file.
QByteArray lzwTiffOfNoise()
{
    QImage noise(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(1);
    writer.write(noise);
    return bytes;
}

} // namespace

class TestImageCompleteness : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QByteArray &bytes)
    {
        static int n = 0;
        const QString path = dir.filePath(QStringLiteral("file%1").arg(++n));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

private Q_SLOTS:
    void judgedByContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ImageCompleteness>("expected");
        const QByteArray png = encoded("png");
        const QByteArray jpeg = encoded("jpeg");
        const QByteArray tiff = encoded("tiff");
        const QByteArray thumbed = jpegWithThumbnail();
        const qsizetype thumbEnd = thumbed.indexOf(QByteArray::fromHex("ffd9")) + 2;
        using C = ImageCompleteness;
        QTest::newRow("png whole") << png << C::Complete;
        QTest::newRow("png with bytes after its end") << png + "trailer" << C::Complete;
        QTest::newRow("png signature only") << png.left(8) << C::Incomplete;
        QTest::newRow("png first bytes") << png.left(3) << C::Incomplete;
        QTest::newRow("png a fifth") << png.left(png.size() / 5) << C::Incomplete;
        QTest::newRow("png without its last byte") << png.chopped(1) << C::Incomplete;
        QTest::newRow("jpeg whole") << jpeg << C::Complete;
        QTest::newRow("jpeg half") << jpeg.left(jpeg.size() / 2) << C::Incomplete;
        QTest::newRow("jpeg without its end marker") << jpeg.chopped(2) << C::Incomplete;
        QTest::newRow("jpeg with thumbnail whole") << thumbed << C::Complete;
        QTest::newRow("jpeg cut after its thumbnail") << thumbed.left(thumbEnd) << C::Incomplete;
        QTest::newRow("tiff whole") << tiff << C::Complete;
        QTest::newRow("tiff half") << tiff.left(tiff.size() / 2) << C::Incomplete;
        QTest::newRow("empty") << QByteArray() << C::Incomplete;
        QTest::newRow("text") << QByteArray("not a picture") << C::Unrecognised;
    }
    void judgedByContent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ImageCompleteness, expected);
        QCOMPARE(imageCompleteness(write(bytes)), expected);
    }

    // A HEIC is judged from its boxes, as phones store it (a grid of tiles)
    // and as desktops do (one picture): whole once every box is whole and
    // every item's data its locations name lies inside the file, which
    // catches a picture's data cut short inside a box that claims no more.
    void heicJudgedFromItsBoxes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ImageCompleteness>("expected");
        QByteArray single;
        QVERIFY2(test::writeHeic(picture(256, 160), {}, 90, &single), "could not encode a HEIC fixture");
        const QImage tile = picture(512, 512);
        const QImage other = picture(512, 512).mirrored();
        const QByteArray tiled = test::heicOfTiles({1300, 700}, {tile, other}, [](int column, int row) { return (column + row) % 2; });
        QVERIFY(!tiled.isEmpty());
        using C = ImageCompleteness;
        for (const auto &[form, heic] : {std::pair{"one picture", single}, std::pair{"tiles", tiled}}) {
            const qsizetype mdat = heic.indexOf("mdat") - 4;
            QTest::addRow("%s whole", form) << heic << C::Complete;
            QTest::addRow("%s, first bytes", form) << heic.left(6) << C::Incomplete;
            QTest::addRow("%s, up to its data", form) << heic.left(mdat) << C::Incomplete;
            QTest::addRow("%s, half", form) << heic.left(heic.size() / 2) << C::Incomplete;
            QTest::addRow("%s, without its last bytes", form) << heic.chopped(16) << C::Incomplete;
            // The data box made to end where the file does.
            QByteArray shortData = heic.chopped(16);
            qToBigEndian<quint32>(quint32(shortData.size() - mdat), shortData.data() + mdat);
            QTest::addRow("%s, data shorter than its items", form) << shortData << C::Incomplete;
            QTest::addRow("%s, a box shorter than its header", form) << heic + QByteArray::fromHex("00000004") + "free" << C::Unrecognised;
        }
    }
    void heicJudgedFromItsBoxes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ImageCompleteness, expected);
        QCOMPARE(imageCompleteness(write(bytes)), expected);
    }

    // A TIFF is judged from its directories: complete once each one of its
    // chain, and every strip each points to, is inside the file, without a
    // pixel decoded. A picture of a billion pixels is judged so in moments,
    // and one whose pixels are damaged is complete all the same (the reader
    // of its picture says it cannot be read, at once).
    void tiffsAreJudgedFromTheirDirectories_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ImageCompleteness>("expected");
        using C = ImageCompleteness;
        const QByteArray pages = test::twoPageTiff(QSize(96, 64), QSize(40, 30));
        QTest::newRow("two pages") << pages << C::Complete;
        QTest::newRow("two pages, the second's directory cut") << pages.chopped(40) << C::Incomplete;
        QTest::newRow("two pages, cut in the first") << pages.left(pages.size() / 2) << C::Incomplete;
        QTest::newRow("directory first, strip cut") << test::headerFirstTiff(300, 200).chopped(100) << C::Incomplete;
        QTest::newRow("directory first, whole") << test::headerFirstTiff(300, 200) << C::Complete;
        QTest::newRow("header only") << test::headerFirstTiff(300, 200).left(8) << C::Incomplete;
        QByteArray damaged = lzwTiffOfNoise();
        damaged.replace(damaged.size() / 3, 200, QByteArray(200, char(0xff)));
        QTest::newRow("pixels damaged") << damaged << C::Complete;
        QTest::newRow("a billion pixels") << test::sharedStripTiff(1, 1u << 30, 1u << 16) << C::Complete;
    }
    void tiffsAreJudgedFromTheirDirectories()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ImageCompleteness, expected);
        QCOMPARE(imageCompleteness(write(bytes)), expected);
    }

    // A file named .jpg of 256 MB, most of it scan data (a hole in the
    // file, read as zeros), is judged without being held: whole with its end
    // marker, incomplete without, and with markers in its scan data found
    // across the windows it is read in.
    void aHugeJpegIsJudgedWithoutHoldingIt()
    {
        const QByteArray jpeg = encoded("jpeg");
        const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("ffda"));
        QVERIFY(scan > 0);
        const qsizetype scanData = scan + 2 + ((uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]));
        const QString path = dir.filePath(QStringLiteral("huge.jpg"));
        constexpr qint64 kLength = qint64(1) << 28;
        const auto make = [&](const QByteArray &end, qint64 restartAt) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(jpeg.left(scanData)), scanData);
            if (restartAt > 0) {
                QVERIFY(file.seek(restartAt));
                file.write(QByteArray::fromHex("ffd0ff00"));
            }
            QVERIFY(file.resize(kLength - end.size()));
            QVERIFY(file.seek(kLength - end.size()));
            QCOMPARE(file.write(end), end.size());
        };
        make(QByteArray::fromHex("ffd9"), (qint64(1) << 20) - 1); // a restart across two windows
        {
            const test::HeapPeak peak;
            QCOMPARE(imageCompleteness(path), ImageCompleteness::Complete);
            QVERIFY2(peak.grownMB() < 32, qPrintable(QStringLiteral("%1 MB held").arg(peak.grownMB())));
        }
        make(QByteArray::fromHex("0000"), 0);
        QCOMPARE(imageCompleteness(path), ImageCompleteness::Incomplete);
    }

    void missingFileIsNotComplete() { QCOMPARE(imageCompleteness(dir.filePath("nothing.png")), ImageCompleteness::Incomplete); }
};

QTEST_GUILESS_MAIN(TestImageCompleteness)
#include "tst_ImageCompleteness.moc"
