/*
 * Tests the screenshot thumbnail cache and the CachedThumbnail view that reads from it. Real files
 * check decoding: large images shrink so the longest side is 512, EXIF orientation and HEIC are
 * honoured, and failures leave nothing cached. Other tests inject a decode function: GatedDecoder
 * blocks each URL's decode on its own semaphore until the test releases it, so the test decides
 * the order in which background decodes finish and counts how many start. The view is driven like
 * QML would drive it, through classBegin and componentComplete, then setUrl; its status moves from
 * Loading to Ready or Failed as results come back. Limits are checked by entry count and by
 * decoded bytes, evicting the least recently used.
 */
#include "design/CachedThumbnail.h"
#include "design/ScreenshotThumbnailCache.h"

#include "ImageFixtures.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

namespace {

bool isRedish(QColor c)
{
    // Loose thresholds, since JPEG compression and downscaling blend the fixture's colours near
    // the boundary.
    return c.red() > 180 && c.blue() < 90;
}
bool isBlueish(QColor c)
{
    return c.blue() > 180 && c.red() < 90;
}

QByteArray jpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 95 keeps the two colours close to their originals after compression.
    image.save(&buffer, "jpeg", 95);
    return bytes;
}

// Puts a minimal EXIF block with the given orientation right after the JPEG's
// start marker (Qt's writer turns the pixels instead of tagging them).
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    const QByteArray tiff = QByteArray::fromHex("49492a0008000000"         // little-endian header, IFD at 8
                                                "0100"                     // one entry
                                                "120103000100000000000000" // Orientation, SHORT, 1
                                                "00000000");               // no next IFD
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The index counts past the 6-byte Exif prefix, the 8-byte header and the 2-byte entry count,
    // then 8 bytes into the entry.
    payload[6 + 8 + 2 + 8] = char(orientation & 0xff);
    // A JPEG segment length counts its own two length bytes but not the marker.
    const int length = payload.size() + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    // The length is written big-endian, high byte first, as JPEG requires.
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Decodes on request of the test: each URL waits until the test releases it,
// so the order in which decodes finish is the test's to choose.
struct GatedDecoder {
    QMutex mutex;
    // One semaphore per URL, created on first use by either the test or a decode, so a release
    // made before the decode arrives is kept as a permit.
    QHash<QUrl, QSemaphore *> gates;
    QHash<QUrl, QColor> colours;
    // Incremented before blocking, so the test can wait on it to know a decode has started and is
    // held at its gate.
    QAtomicInt calls;

    QSemaphore *gate(const QUrl &url)
    {
        QMutexLocker lock(&mutex);
        // Reference into the hash slot, so the lazily created semaphore is stored under the lock.
        auto *&g = gates[url];
        if (!g)
            g = new QSemaphore;
        return g;
    }
    ~GatedDecoder() { qDeleteAll(gates); }

    QImage decode(const QUrl &url)
    {
        calls.ref();
        // Blocks the decoding thread until the test releases this URL.
        gate(url)->acquire();
        QMutexLocker lock(&mutex);
        // A URL with no colour decodes to a null image, which the cache treats as a failure.
        if (!colours.contains(url))
            return {};
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colours.value(url));
        return image;
    }
};

CachedThumbnail *makeThumbnail(ScreenshotThumbnailCache &cache, QObject *owner)
{
    auto *item = new CachedThumbnail;
    // Parented to the test object so it is freed even if a check fails before the explicit delete.
    item->setParent(owner);
    item->setCache(&cache);
    // As QML would: properties first, then completion starts the load.
    static_cast<QQmlParserStatus *>(item)->classBegin();
    static_cast<QQmlParserStatus *>(item)->componentComplete();
    return item;
}

} // namespace

class TestScreenshotThumbnailCache : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    void largeImagesShrinkToLongestSide512_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        // 4000 × 3000 scaled by 512 / 4000 gives 512 × 384; the portrait case scales the height to
        // 512 and the width to 256.
        QTest::newRow("jpeg 4000x3000") << QByteArray("jpeg") << QSize(4000, 3000) << QSize(512, 384);
        QTest::newRow("png portrait") << QByteArray("png") << QSize(1200, 2400) << QSize(256, 512);
        QTest::newRow("tiff") << QByteArray("tiff") << QSize(1024, 512) << QSize(512, 256);
        // Below 512 on both sides an image is kept at its own size, never enlarged.
        QTest::newRow("small png kept") << QByteArray("png") << QSize(300, 200) << QSize(300, 200);
    }

    void largeImagesShrinkToLongestSide512()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        const QString path = env.path(QStringLiteral("shot-%1.%2").arg(QTest::currentDataTag()).arg(QString::fromLatin1(format)));
        QImageWriter writer(path, format);
        QVERIFY2(writer.write(test::twoTone(size.width(), size.height())), qPrintable(writer.errorString()));

        ScreenshotThumbnailCache cache;
        const QImage thumb = cache.thumbnail(QUrl::fromLocalFile(path));
        QCOMPARE(thumb.size(), expected);
        // Sampling the top and bottom rows checks that the picture was scaled, not cropped or
        // flipped.
        QVERIFY(isRedish(thumb.pixelColor(thumb.width() / 2, 2)));
        QVERIFY(isBlueish(thumb.pixelColor(thumb.width() / 2, thumb.height() - 3)));
        QCOMPARE(cache.count(), 1);
        QCOMPARE(cache.cached(QUrl::fromLocalFile(path)).size(), expected);
    }

    void exifOrientationIsApplied()
    {
        // Stored landscape (red top, blue bottom) with "rotate 90° clockwise"
        // in its EXIF data: shown portrait, red on the right.
        const QString path = env.path(QStringLiteral("rotated.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(withExifOrientation(jpegBytes(test::twoTone(800, 400)), 6));
        file.close();
        QImageReader raw(path);
        raw.setAutoTransform(false);
        // Read with autoTransform off, the fixture is still stored 800 × 400 and reports a 90°
        // turn, so the cache is what applies the rotation.
        QCOMPARE(raw.read().size(), QSize(800, 400));
        QCOMPARE(raw.transformation(), QImageIOHandler::TransformationRotate90);

        ScreenshotThumbnailCache cache;
        const QImage thumb = cache.thumbnail(QUrl::fromLocalFile(path));
        // Turned, 800 × 400 becomes 400 × 800, and scaling the height to 512 gives 256 × 512.
        QCOMPARE(thumb.size(), QSize(256, 512));
        QVERIFY(isRedish(thumb.pixelColor(thumb.width() - 3, thumb.height() / 2)));
        QVERIFY(isBlueish(thumb.pixelColor(2, thumb.height() / 2)));
    }

    void heicDecodes()
    {
        const QString path = env.path(QStringLiteral("shot.heic"));
        QVERIFY2(test::writeHeic(test::twoTone(1024, 768), path), "could not encode a HEIC fixture");
        ScreenshotThumbnailCache cache;
        const QImage thumb = cache.thumbnail(QUrl::fromLocalFile(path));
        // 1024 × 768 scaled by 512 / 1024 gives 512 × 384.
        QCOMPARE(thumb.size(), QSize(512, 384));
        QVERIFY(isRedish(thumb.pixelColor(256, 10)));
        QVERIFY(isBlueish(thumb.pixelColor(256, 370)));
    }

    void failuresAreNotCached_data()
    {
        QTest::addColumn<QByteArray>("badContents");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("garbage") << QByteArray("not an image at all");
    }

    void failuresAreNotCached()
    {
        QFETCH(QByteArray, badContents);
        const QString path = env.path(QStringLiteral("later-%1.png").arg(QTest::currentDataTag()));
        // A null array means no file is written, the "missing" case; the garbage case writes a
        // file that cannot decode.
        if (!badContents.isNull())
            env.writeFile(QFileInfo(path).fileName(), badContents);
        const QUrl url = QUrl::fromLocalFile(path);
        ScreenshotThumbnailCache cache;
        QVERIFY(cache.thumbnail(url).isNull());
        QCOMPARE(cache.count(), 0);

        QFile::remove(path);
        QVERIFY(test::twoTone(64, 64).save(path));
        // The same URL now decodes, which could only happen if the failure had not been stored.
        QCOMPARE(cache.thumbnail(url).size(), QSize(64, 64));

        // A view made for the URL after the failure shows the image.
        auto *view = makeThumbnail(cache, this);
        view->setUrl(url);
        // Ready at once, with no wait, because the image is already in the cache.
        QCOMPARE(view->status(), CachedThumbnail::Status::Ready);
        delete view;
    }

    void viewShowsFailureThenSymbol()
    {
        ScreenshotThumbnailCache cache;
        auto *view = makeThumbnail(cache, this);
        QSignalSpy status(view, &CachedThumbnail::statusChanged);
        view->setUrl(QUrl::fromLocalFile(env.path(QStringLiteral("never-there.png"))));
        // setUrl starts the load at once, before any event loop turn.
        QCOMPARE(view->status(), CachedThumbnail::Status::Loading);
        QTRY_COMPARE(view->status(), CachedThumbnail::Status::Failed);
        // The spy exists from before setUrl, so exactly one statusChanged is emitted from the load
        // through the failure.
        QCOMPARE(status.count(), 1);
        delete view;
    }

    void urlChangeShowsTheNewImageWhateverFinishesLast()
    {
        GatedDecoder decoder;
        // The decoder is declared before the cache, so it is destroyed after the cache when the
        // test returns.
        ScreenshotThumbnailCache cache([&decoder](const QUrl &url) { return decoder.decode(url); });
        const QUrl first(QStringLiteral("file:///shots/first.png"));
        const QUrl second(QStringLiteral("file:///shots/second.png"));
        decoder.colours.insert(first, Qt::red);
        decoder.colours.insert(second, Qt::green);

        auto *view = makeThumbnail(cache, this);
        view->setUrl(first);
        QTRY_COMPARE(decoder.calls.loadRelaxed(), 1);
        view->setUrl(second);
        // Both decodes are now held at their gates, the first one superseded by the change of URL.
        QTRY_COMPARE(decoder.calls.loadRelaxed(), 2);

        // Releasing the newer URL first makes the superseded decode the one that finishes last.
        decoder.gate(second)->release();
        QTRY_COMPARE(view->status(), CachedThumbnail::Status::Ready);
        QCOMPARE(view->image().pixelColor(0, 0), QColor(Qt::green));

        decoder.gate(first)->release();
        QTRY_VERIFY(!cache.cached(first).isNull());
        // Delivers any queued completion for the first URL before checking that the view still
        // shows green.
        QCoreApplication::processEvents();
        QCOMPARE(view->image().pixelColor(0, 0), QColor(Qt::green));

        // Going back to a URL that is cached by now shows it at once.
        view->setUrl(first);
        QCOMPARE(view->status(), CachedThumbnail::Status::Ready);
        QCOMPARE(view->image().pixelColor(0, 0), QColor(Qt::red));
        delete view;
    }

    void viewDestroyedDuringDecodeIsSafe()
    {
        GatedDecoder decoder;
        ScreenshotThumbnailCache cache([&decoder](const QUrl &url) { return decoder.decode(url); });
        const QUrl url(QStringLiteral("file:///shots/slow.png"));
        decoder.colours.insert(url, Qt::blue);
        auto *view = makeThumbnail(cache, this);
        view->setUrl(url);
        QTRY_COMPARE(decoder.calls.loadRelaxed(), 1);
        // The view is deleted while its decode is still held, so the completion arrives with no
        // view to deliver it to.
        delete view;
        decoder.gate(url)->release();
        QTRY_VERIFY(!cache.cached(url).isNull());
        // Runs the queued completion; the test passes by not crashing.
        QCoreApplication::processEvents();
    }

    // A decode started ahead of the view (a new screenshot's card) is the one
    // the view gets: one decode, not a second one queued behind it. Once it
    // has ended, a failed file is tried again.
    void requestsDuringADecodeShareIt()
    {
        GatedDecoder decoder;
        ScreenshotThumbnailCache cache([&decoder](const QUrl &url) { return decoder.decode(url); });
        const QUrl shot(QStringLiteral("file:///shots/new.png"));
        const QUrl broken(QStringLiteral("file:///shots/broken.png"));
        decoder.colours.insert(shot, Qt::blue);

        // Starts a decode with no view attached; the wait on calls confirms it has reached its
        // gate.
        QFuture<QImage> ahead = cache.thumbnailAsync(shot);
        QTRY_COMPARE(decoder.calls.loadRelaxed(), 1);
        auto *view = makeThumbnail(cache, this);
        view->setUrl(shot);
        QFuture<QImage> again = cache.thumbnailAsync(shot);
        // Asked again while the decode is held: no second decode, here or
        // once it has ended (below).
        QCOMPARE(decoder.calls.loadRelaxed(), 1);
        QCOMPARE(view->status(), CachedThumbnail::Status::Loading);
        decoder.gate(shot)->release();
        QTRY_COMPARE(view->status(), CachedThumbnail::Status::Ready);
        QCOMPARE(view->image().pixelColor(0, 0), QColor(Qt::blue));
        QVERIFY(isBlueish(ahead.result().pixelColor(0, 0)));
        QVERIFY(isBlueish(again.result().pixelColor(0, 0)));
        QCOMPARE(decoder.calls.loadRelaxed(), 1);

        // Two permits, one for each of the two requests below, since the second one starts only
        // after the first has failed.
        decoder.gate(broken)->release(2);
        QVERIFY(cache.thumbnailAsync(broken).result().isNull());
        QVERIFY(cache.thumbnailAsync(broken).result().isNull());
        // One decode for the shot plus two for the broken file: the failure was not cached, so the
        // second request decoded again.
        QCOMPARE(decoder.calls.loadRelaxed(), 3);
        delete view;
    }

    void keepsAtMost200()
    {
        QAtomicInt calls;
        ScreenshotThumbnailCache cache([&calls](const QUrl &) {
            calls.ref();
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::gray);
            return image;
        });
        for (int i = 0; i < 250; ++i)
            QVERIFY(!cache.thumbnail(QUrl(QStringLiteral("file:///shots/%1.png").arg(i))).isNull());
        // 250 distinct URLs against a limit of 200 leave the 200 most recent.
        QCOMPARE(cache.count(), 200);
        const int before = calls.loadRelaxed();
        cache.thumbnail(QUrl(QStringLiteral("file:///shots/249.png")));
        QCOMPARE(calls.loadRelaxed(), before); // recent: from memory
        // URL 0 was the first inserted, so it was among the 50 evicted.
        cache.thumbnail(QUrl(QStringLiteral("file:///shots/0.png")));
        QCOMPARE(calls.loadRelaxed(), before + 1); // evicted: decoded again
    }

    // Large thumbnails are bounded by their decoded bytes long before the count;
    // the least recently used go first, and one larger than the budget is not kept.
    void boundedByDecodedBytes()
    {
        QAtomicInt calls;
        ScreenshotThumbnailCache cache(
            [&calls](const QUrl &url) {
                calls.ref();
                const int side = url.fileName().startsWith(u"huge") ? 600 : 100;
                // ARGB32 is 4 bytes per pixel: 100 × 100 × 4 = 40,000, and the huge one is 600 ×
                // 600 × 4 = 1,440,000.
                QImage image(side, side, QImage::Format_ARGB32); // 40,000 bytes at 100
                image.fill(Qt::gray);
                return image;
            },
            100 * 1000, 200);
        const auto url = [](const QString &name) { return QUrl(QStringLiteral("file:///shots/") + name); };
        cache.thumbnail(url("a"));
        cache.thumbnail(url("b"));
        cache.thumbnail(url("a")); // a is now the most recent
        // a + b + c would be 120,000 bytes, over 100,000, so b, the least recently used, is
        // evicted.
        cache.thumbnail(url("c"));
        QCOMPARE(cache.count(), 2);
        QCOMPARE(cache.bytes(), qsizetype(80000));
        QVERIFY(!cache.cached(url("a")).isNull());
        QVERIFY(cache.cached(url("b")).isNull());
        // 1,440,000 bytes is over the whole budget: the image is still returned but not kept, so
        // count and bytes stay as they were.
        QVERIFY(!cache.thumbnail(url("huge")).isNull());
        QCOMPARE(cache.count(), 2);
        QVERIFY(cache.bytes() <= 100 * 1000);
    }
};

QTEST_MAIN(TestScreenshotThumbnailCache)
#include "tst_ScreenshotThumbnailCache.moc"
