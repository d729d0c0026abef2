#include "platform/ImageLoader.h"

#include "ImageFixtures.h"
#include "TestEnvironment.h"

#include <QImageReader>
#include <QScopeGuard>
#include <QtTest>

#include <sys/resource.h>

using namespace brisolt;

namespace {

// The process's peak resident memory so far.
qint64 peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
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
        const qint64 peakBefore = peakResidentMB();
        const QString path = env.writeFile(QStringLiteral("lying.png"), lying);
        QVERIFY(ImageLoader::load(path).isNull());
        QVERIFY(ImageLoader::load(path, 512).isNull());
        QCOMPARE(ImageLoader::pixelSize(path), std::nullopt);
        QVERIFY2(peakResidentMB() - peakBefore < 256, qPrintable(QStringLiteral("peak grew by %1 MB").arg(peakResidentMB() - peakBefore)));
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
    // the card's thumbnail, and within the detail sheet's budget.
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
        const QString path = env.path(QStringLiteral("deep-%1.png").arg(format));
        QVERIFY(test::writePngAs(path, 9000, 5000, QImage::Format(format)));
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
        const qint64 peakBefore = peakResidentMB();

        const QImage tile = ImageLoader::load(path, 1024);
        QCOMPARE(tile.size(), QSize(9000, 5000).scaled(1024, 1024, Qt::KeepAspectRatio));
        QVERIFY(twoTone(tile));
        const qint64 tileGrowth = peakResidentMB() - peakBefore;
        QVERIFY2(tileGrowth < 48, qPrintable(QStringLiteral("peak grew by %1 MB").arg(tileGrowth)));

        const qint64 budget = qint64(1) << 24;
        const QImage sheet = ImageLoader::loadWithin(path, budget);
        QVERIFY(!sheet.isNull());
        QVERIFY(qint64(sheet.width()) * sheet.height() <= budget);
        QVERIFY(sheet.width() >= 5400 && qAbs(sheet.height() - sheet.width() * 5 / 9) <= 1);
        QVERIFY(twoTone(sheet));
        // The picture itself at four bytes a pixel, and little besides: a
        // whole decode would take 180 MB at 8 bits, 360 MB at 16.
        const qint64 sheetGrowth = peakResidentMB() - peakBefore;
        QVERIFY2(sheetGrowth < 64 + 48, qPrintable(QStringLiteral("peak grew by %1 MB").arg(sheetGrowth)));

        // And at full size, from the top down, a band of rows at a time.
        ImageRows rows(path);
        QVERIFY(rows.isOpen());
        QCOMPARE(rows.size(), QSize(9000, 5000));
        int read = 0;
        int topGrey = -1;
        int bottomGrey = -1;
        for (QImage band; !(band = rows.readGrey(1000)).isNull(); read += band.height()) {
            QCOMPARE(band.format(), QImage::Format_Grayscale8);
            QCOMPARE(band.width(), 9000);
            if (read == 0)
                topGrey = qGray(band.pixel(4500, 0));
            bottomGrey = qGray(band.pixel(4500, band.height() - 1));
        }
        QCOMPARE(read, 5000);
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
    // any depth from its rows, a JPEG in strips its reader cuts. A TIFF its
    // reader can neither cut nor scale cannot be read.
    void rowsOfPicturesPastTheDecodeLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("comesAt");
        QTest::newRow("png") << QStringLiteral("tall.png") << QSize(600, 2400);
        QTest::newRow("jpeg") << QStringLiteral("tall.jpg") << QSize(600, 2400);
        QTest::newRow("tiff") << QStringLiteral("tall.tiff") << QSize();
    }
    void rowsOfPicturesPastTheDecodeLimit()
    {
        QFETCH(QString, name);
        QFETCH(QSize, comesAt);
        const QString path = env.path(name);
        QVERIFY(test::twoTone(600, 2400).save(path));
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(4); // a million pixels
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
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

    // Larger than Qt decodes whole: read scaled to the budget, keeping its shape.
    void veryLargePicturesLoadWithinABudget()
    {
        const QString path = env.writeFile(QStringLiteral("vast.png"), test::flatPng(12000, 6000));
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
};

QTEST_MAIN(TestImageLoader)
#include "tst_ImageLoader.moc"
