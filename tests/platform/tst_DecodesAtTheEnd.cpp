#include "platform/ImageLimits.h"
#include "platform/ImageLoader.h"

#include "ImageFixtures.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <thread>
#include <vector>

using namespace brisolt;

// Once the program is ending, no picture is read any more, and a read under
// way gives up at its next band, so that the way out never waits for a
// decode. A program of its own: the end is for good.
class TestDecodesAtTheEnd : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    void readsGiveUpAtTheEnd()
    {
        // Each larger than Qt decodes whole: read a band at a time, or by
        // Qt's reader scaling as it reads.
        const QString png = env.writeFile(QStringLiteral("page.png"), test::flatPng(6000, 6000));
        const QString tiff = env.writeFile(QStringLiteral("page.tiff"), test::headerFirstTiff(6000, 6000));
        QVERIFY(6000 * 6000 > ImageLimits::fullDecodePixels());

        // Text being read, a band of it already in.
        ImageRows pageRows(png);
        QVERIFY(pageRows.isOpen());
        QVERIFY(!pageRows.readGrey(256).isNull());

        // Pictures being shown when the end comes.
        const QStringList shown{png, tiff};
        std::vector<QImage> pictures(size_t(shown.size()), QImage(1, 1, QImage::Format_RGB32));
        std::vector<std::thread> decoding;
        for (qsizetype i = 0; i < shown.size(); ++i)
            decoding.emplace_back([&pictures, &shown, i] { pictures[size_t(i)] = ImageLoader::load(shown[i], 1024); });
        ImageLimits::stopAll();
        for (std::thread &each : decoding)
            each.join();
        for (size_t i = 0; i < pictures.size(); ++i)
            QVERIFY2(pictures[i].isNull(), qPrintable(shown[qsizetype(i)]));
        QVERIFY(pageRows.readGrey(256).isNull());

        // And nothing is read from then on.
        QVERIFY(ImageLoader::load(png, 64).isNull());
        QVERIFY(ImageLoader::loadWithin(tiff, 1 << 20).isNull());
        QVERIFY(!ImageRows(tiff).isOpen());
        // Its size is no decode.
        QCOMPARE(ImageLoader::pixelSize(png), std::optional<QSize>(QSize(6000, 6000)));
    }
};

QTEST_GUILESS_MAIN(TestDecodesAtTheEnd)
#include "tst_DecodesAtTheEnd.moc"
