// Prints how long thumbnails take to make and how long one frame of the
// header's dot field takes to compute. Never fails.
#include "design/DesignMetrics.h"
#include "design/DotGridBackground.h"
#include "design/ScreenshotThumbnailCache.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

using namespace brisolt;

int main(int argc, char **argv)
{
    // Set before QGuiApplication is built, so the bench runs with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;

    QImage big(4000, 3000, QImage::Format_RGB32);
    QPainter p(&big);
    p.fillRect(big.rect(), QColor(40, 40, 48));
    // Two hundred coloured bands, each stepped 20 px right and 15 px down with its hue moved 7
    // degrees, give the encoders real edges to compress.
    for (int i = 0; i < 200; ++i)
        p.fillRect(i * 20, i * 15, 400, 120, QColor::fromHsv(i * 7 % 360, 160, 220));
    p.end();

    // Each format is saved once, then decoded five times; the printed time is the average per
    // decode.
    for (const char *format : {"jpg", "png", "tiff"}) {
        const QString path = dir.filePath(QStringLiteral("big.%1").arg(QLatin1String(format)));
        big.save(path);
        QElapsedTimer t;
        t.start();
        const int runs = 5;
        QImage thumb;
        for (int i = 0; i < runs; ++i)
            thumb = ScreenshotThumbnailCache::decodeFile(path);
        out << "thumbnail 4000x3000 " << format << ": " << t.elapsed() / runs << " ms -> " << thumb.width() << "x" << thumb.height() << ", "
            << thumb.sizeInBytes() / 1024 << " KiB\n";
    }

    // The first lookup may decode the file; the rest are expected to hit the cache, so the figure
    // is mostly lookup cost.
    ScreenshotThumbnailCache cache;
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 1000; ++i)
        cache.thumbnail(QUrl::fromLocalFile(path));
    // Nanoseconds divided by 1000 give microseconds, and divided again by the 1000 lookups give
    // the time per lookup.
    out << "cached lookup: " << double(t.nsecsElapsed()) / 1000 / 1000 << " us\n";

    const DotGridBackground::Params params{14, 80, 220};
    t.restart();
    size_t dots = 0;
    const int frames = 300;
    for (int i = 0; i < frames; ++i)
        dots += DotGridBackground::dots(1400, DesignMetrics::heroHeight(DesignMetrics::Home), i / 30.0, params).size();
    out << "dot field 1400x240: " << double(t.nsecsElapsed()) / frames / 1000 << " us per frame, " << dots / frames << " dots drawn\n";
    return 0;
}
