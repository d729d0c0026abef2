#include "capture/ImageCompleteness.h"

#include "ImageFixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QScopeGuard>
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

    void heicNeedsAFullDecode()
    {
        const QString path = dir.filePath("shot.heic");
        QVERIFY2(test::writeHeic(picture(256, 160), path), "could not encode a HEIC fixture");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray heic = file.readAll();
        QCOMPARE(imageCompleteness(path), ImageCompleteness::Complete);
        QCOMPARE(imageCompleteness(write(heic.left(6))), ImageCompleteness::Incomplete);
        QCOMPARE(imageCompleteness(write(heic.left(heic.size() / 2))), ImageCompleteness::Incomplete);
        QCOMPARE(imageCompleteness(write(heic.chopped(16))), ImageCompleteness::Incomplete);
    }

    // Past what Qt decodes whole its reader refuses any TIFF, complete or
    // not: a complete one was taken as still being written.
    void aTiffTooLargeToDecodeWholeIsReadInBands()
    {
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(1); // MB: fewer pixels than this picture has
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        QByteArray tiff;
        {
            QBuffer buffer(&tiff);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(picture(1024, 512).save(&buffer, "TIFF"));
        }
        QCOMPARE(imageCompleteness(write(tiff)), ImageCompleteness::Complete);
        QCOMPARE(imageCompleteness(write(tiff.left(tiff.size() / 2))), ImageCompleteness::Incomplete);
    }

    void missingFileIsNotComplete() { QCOMPARE(imageCompleteness(dir.filePath("nothing.png")), ImageCompleteness::Incomplete); }
};

QTEST_GUILESS_MAIN(TestImageCompleteness)
#include "tst_ImageCompleteness.moc"
