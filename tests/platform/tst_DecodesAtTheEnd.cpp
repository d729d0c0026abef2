#include "platform/DecodeBudget.h"
#include "platform/ImageLimits.h"
#include "platform/ImageLoader.h"

#include "HeapPeak.h"
#include "ImageFixtures.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <thread>
#include <vector>

using namespace brisolt;

// Decodes that hold a picture whole share one budget of memory, whichever
// thread runs them. Once the program is ending, no picture is read any more,
// and a read under way gives up at its next band, so that the way out never
// waits for a decode. A program of its own: the end is for good.
class TestDecodesAtTheEnd : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    // A burst of large pictures shown at once (a card, tiles, a sheet),
    // each of which its reader can only decode whole before it is scaled
    // down: however many threads decode them, together the decodes hold no
    // more than the budget. What each decode hands back is small, so what
    // is measured is the decodes alone, whatever the threads' timing.
    void wholeDecodesShareOneBudget()
    {
        const QString png = env.writeFile(QStringLiteral("screen.png"), test::interlacedFlatPng(4096, 4096));
        constexpr int kAtOnce = 8;
        QVERIFY(qint64(4096) * 4096 * 4 * kAtOnce >= 2 * DecodeBudget::budgetBytes);
        const test::HeapPeak peak;
        std::vector<QSize> sizes(kAtOnce);
        std::vector<std::thread> decoding;
        for (int i = 0; i < kAtOnce; ++i)
            decoding.emplace_back([&sizes, &png, i] { sizes[size_t(i)] = ImageLoader::load(png, 512).size(); });
        for (std::thread &each : decoding)
            each.join();
        for (const QSize &size : sizes)
            QCOMPARE(size, QSize(512, 512));
        QVERIFY2(peak.grownMB() < (DecodeBudget::budgetBytes >> 20) + 64, qPrintable(QStringLiteral("%1 MB held").arg(peak.grownMB())));
        QCOMPARE(DecodeBudget::taken(), 0);
    }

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

        // Pictures being shown when the end comes, and one whole decode
        // waiting for its share of a budget another holds.
        const QString screen = env.writeFile(QStringLiteral("screen.png"), test::flatPng(3000, 3000));
        const DecodeBudget::Share all = DecodeBudget::take(DecodeBudget::budgetBytes);
        QVERIFY(all.granted());
        const QStringList shown{png, tiff, screen};
        std::vector<QImage> pictures(size_t(shown.size()), QImage(1, 1, QImage::Format_RGB32));
        std::vector<std::thread> decoding;
        for (qsizetype i = 0; i < shown.size(); ++i)
            decoding.emplace_back([&pictures, &shown, i] { pictures[size_t(i)] = ImageLoader::load(shown[i], i < 2 ? 1024 : 0); });
        QTRY_COMPARE(DecodeBudget::waiting(), 1);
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
