// Large ordinary pictures, as a user takes them: a long web page captured
// whole on a screen at twice its size (2880 x 24,000), pages 1920 wide and
// 36,000 and 40,000 long, and a 108-megapixel photo (a baseline JPEG of
// 12,000 x 9,000). For each, in a process of its own: the time to make the
// card's picture (as the tiles make theirs), the detail sheet's, and to read
// its text as the route does, whether the word on its last line was read, and
// the process's peak resident memory. Prints figures; never fails.
//   bench/pictures/run.sh [release build dir]
//   bench_pictures [fixtures folder]            all pictures
//   bench_pictures --one <picture> <last word>  one, in this process
// The pictures are made once into the fixtures folder and kept there.
#include "analysis/OCRService.h"
#include "design/ScreenshotThumbnailCache.h"
#include "platform/ImageLoader.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brisolt;

namespace {

struct Picture {
    const char *name;
    QSize size;
    const char *lastWord;
};

constexpr Picture kPictures[] = {
    {"page-2880x24000.png", {2880, 24000}, "zanzibar"},
    {"page-1920x36000.png", {1920, 36000}, "marmalade"},
    {"page-1920x40000.png", {1920, 40000}, "gondolier"},
    {"photo-12000x9000.jpg", {12000, 9000}, "harbour"},
};

// A page of an article: lines of text all the way down, a gap between
// paragraphs, and the word to find on its last line.
QImage page(QSize size, const QString &lastWord)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(size.width() > 2000 ? 30 : 20);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    const int line = font.pixelSize() * 2;
    int n = 0;
    for (int y = 80; y < size.height() - 200; y += line) {
        p.drawText(60, y, QStringLiteral("Line %1 of the long article goes on with ordinary words about gardens").arg(++n));
        if (n % 40 == 0)
            y += line * 3;
    }
    p.drawText(60, size.height() - 120, QStringLiteral("The final word is %1").arg(lastWord));
    return image;
}

// A photo's worth of smooth colour, and a word in large type near its foot.
QImage photo(QSize size, const QString &word)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = ((x / 23) * (y / 19)) % 61;
            row[x] = qRgb((x / 50 + v) & 255, (y / 40 + v / 2) & 255, ((x + y) / 90) & 255);
        }
    }
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(160);
    p.setFont(font);
    p.fillRect(300, size.height() - 700, 2400, 300, Qt::white);
    p.setPen(Qt::black);
    p.drawText(400, size.height() - 480, word);
    return image;
}

bool make(const QString &path, const Picture &picture)
{
    if (QFileInfo::exists(path))
        return true;
    const QString word = QLatin1String(picture.lastWord);
    QImageWriter writer(path);
    if (path.endsWith(u".jpg"))
        writer.setQuality(85);
    return writer.write(path.endsWith(u".jpg") ? photo(picture.size, word) : page(picture.size, word));
}

qint64 timed(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.elapsed();
}

// In this process: one line of figures, the peak memory left to the parent.
void one(const QString &path, const QString &lastWord)
{
    QImage card;
    QImage sheet;
    OCRService::Reading reading;
    const qint64 cardMs = timed([&] { card = ScreenshotThumbnailCache::decodeFile(path); });
    const qint64 sheetMs = timed([&] { sheet = ImageLoader::loadWithin(path, qint64(1) << 24); });
    const qint64 readMs = timed([&] { reading = QCoro::waitFor(OCRService().read(path)); });
    std::printf("%-22s %-11s %-11s %-26s %-9s ", qPrintable(QFileInfo(path).fileName()),
                qPrintable(card.isNull() ? QStringLiteral("none") : QStringLiteral("%1 ms").arg(cardMs)),
                qPrintable(sheet.isNull() ? QStringLiteral("none") : QStringLiteral("%1 ms").arg(sheetMs)),
                qPrintable(QStringLiteral("%1 ms, %2 chars%3")
                               .arg(readMs)
                               .arg(reading.text.size())
                               .arg(reading.cut ? QStringLiteral(", cut") : QString())),
                reading.text.contains(lastWord) ? "yes" : "no");
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    if (argc > 3 && QByteArrayView(argv[1]) == "--one") {
        one(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        return 0;
    }
    const QString fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(BRISOLT_BENCH_PICTURES_FIXTURES);
    QDir().mkpath(fixtures);
    std::printf("%-22s %-11s %-11s %-26s %-9s %s\n", "picture", "card", "sheet", "text read", "last word", "peak memory");
    for (const Picture &picture : kPictures) {
        const QString path = fixtures + u'/' + QLatin1String(picture.name);
        if (!make(path, picture)) {
            std::printf("%-22s not made\n", picture.name);
            continue;
        }
        // Its own process, so that its peak is its own.
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(argv[0], argv[0], "--one", QFile::encodeName(path).constData(), picture.lastWord, nullptr);
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        std::printf("%ld MB\n", usage.ru_maxrss / 1024);
    }
    return 0;
}
