// Large ordinary pictures, as a user takes them: a long web page captured
// whole on a screen at twice its size (2880 x 24,000), pages 1920 wide and
// 36,000 and 40,000 long, a phone's photo at its full resolution (a HEIC of
// 8,064 x 6,048 in tiles of 512, as phones store it), a 200-megapixel
// camera's (a baseline JPEG of 20,000 x 10,000), a 108-megapixel one (a
// baseline JPEG of 12,000 x 9,000, and the same progressive). Each carries a
// word in large type near its foot. Printed for each, in a process of its
// own:
// - its parts: the time to make the card's picture (as the tiles make
//   theirs), the detail sheet's, and to read its text as the route does,
//   with the resident memory the process held at its most during each,
//   whether the word was read, and the process's peak resident memory;
// - the program: its own capture path (watcher, pipeline, card, route) in a
//   home of its own, the file dropped into the watched folder and filed from
//   the card by a user without a model: the time from its arrival to its
//   picture on the card (or the card's word that it is too large), to its
//   filing, whether the word is in its stored text, and the process's peak.
// Prints figures; never fails.
//   bench/pictures/run.sh [release build dir] [--beside <rev>]
//   bench_pictures [fixtures folder] [parts,program] [picture names]
//   bench_pictures --one <picture> <word>       its parts, in this process
//   bench_pictures --program <picture> <word>   the program, in this process
// The pictures are made once into the fixtures folder and kept there.
#include "analysis/OCRService.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "design/ScreenshotThumbnailCache.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "platform/ImageLoader.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "ImageFixtures.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFuture>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <limits>
#include <malloc.h>
#include <numeric>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/BenchHome.h"
#include "../support/CapturePath.h"
#include "shell/ProgramQmlModules.h"

using namespace brisolt;

namespace {

struct Picture {
    const char *name;
    QSize size;
    const char *lastWord;
};

constexpr Picture kPictures[] = {
    {"page-2880x24000.png", {2880, 24000}, "zanzibar"},        {"page-1920x36000.png", {1920, 36000}, "marmalade"},
    {"page-1920x40000.png", {1920, 40000}, "gondolier"},       {"phone-8064x6048.heic", {8064, 6048}, "lighthouse"},
    {"photo-20000x10000.jpg", {20000, 10000}, "seashore"},     {"photo-12000x9000.jpg", {12000, 9000}, "harbour"},
    {"progressive-12000x9000.jpg", {12000, 9000}, "quayside"},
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

// `word` in large dark type on a white panel, `size` large, with room
// around it.
QImage panel(QSize size, const QString &word)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(size.height() * 2 / 5);
    while (QFontMetrics(font).horizontalAdvance(word) > size.width() * 4 / 5)
        font.setPixelSize(font.pixelSize() * 9 / 10);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, word);
    return image;
}

// A photo's worth of smooth colour a row at a time (patches of texture where
// `textured`), with the word on a panel near its foot: a photo of any size
// made in the memory of a row.
QByteArray photo(QSize size, const QString &word, bool textured, bool progressive)
{
    const QImage words = panel({2400, 300}, word);
    const QRect at(300, size.height() - 700, words.width(), words.height());
    return test::jpegOfRows(
        size,
        [&](int y, uchar *row) {
            for (int x = 0; x < size.width(); ++x) {
                const int v = textured ? ((x / 23) * (y / 19)) % 61 : 0;
                uchar *px = row + size_t(x) * 3;
                px[0] = uchar((x / 50 + v) & 255), px[1] = uchar((y / 40 + v / 2) & 255), px[2] = uchar(((x + y) / 90) & 255);
            }
            if (y >= at.top() && y <= at.bottom())
                std::memcpy(row + size_t(at.left()) * 3, words.constScanLine(y - at.top()), size_t(words.width()) * 3);
        },
        progressive);
}

// A phone's photo: tiles of sky and sea, and the word on a panel of two
// tiles near its foot.
QByteArray phonePhoto(QSize size, const QString &word)
{
    QImage sky(512, 512, QImage::Format_RGB888);
    QImage sea(512, 512, QImage::Format_RGB888);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            sky.setPixel(x, y, qRgb(120 + y / 8, 170 + y / 10, 230));
            sea.setPixel(x, y, qRgb(20 + x / 16, 80 + y / 12, 140));
        }
    }
    // In type as large as the other photos' (larger is read as stray letters).
    QImage words(1024, 512, QImage::Format_RGB888);
    words.fill(Qt::white);
    QPainter(&words).drawImage(0, 106, panel({1024, 300}, word));
    const int row = size.height() / 512 - 2;
    return test::heicOfTiles(size, {sky, sea, words.copy(0, 0, 512, 512), words.copy(512, 0, 512, 512)}, [row](int column, int r) {
        if (r == row && (column == 1 || column == 2))
            return 1 + column;
        return r < row - 4 ? 0 : 1;
    });
}

bool make(const QString &path, const Picture &picture)
{
    if (QFileInfo::exists(path))
        return true;
    const QString word = QLatin1String(picture.lastWord);
    const QString name = QLatin1String(picture.name);
    QByteArray bytes;
    if (name.endsWith(u".heic"))
        bytes = phonePhoto(picture.size, word);
    else if (name.endsWith(u".jpg"))
        bytes = photo(picture.size, word, picture.size.width() < 20000, name.startsWith(u"progressive"));
    if (!bytes.isEmpty()) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    return QImageWriter(path).write(page(picture.size, word));
}

// The process's resident memory at its most since the last call, in MB; the
// next measure starts from what it holds now.
long peakSinceLastMB()
{
    long peak = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toLong() / 1024;
        }
    }
    // What was freed goes back first, so that the next peak is its own.
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    return peak;
}

// How long `work` took, and the memory the process held at its most meanwhile.
QString measured(const std::function<bool()> &work, const QString &besides = {})
{
    peakSinceLastMB();
    QElapsedTimer clock;
    clock.start();
    const bool made = work();
    const qint64 ms = clock.elapsed();
    const long peak = peakSinceLastMB();
    if (!made)
        return QStringLiteral("none");
    return QStringLiteral("%1 ms%2, %3 MB").arg(ms).arg(besides).arg(peak);
}

// "yes" when `text` holds `word`; else "no" and the word read closest to it
// (fewest letters changed), so that a near miss is told from nothing read.
QString wordRead(const QString &text, const QString &word)
{
    if (text.contains(word))
        return QStringLiteral("yes");
    const auto distance = [](const QString &a, const QString &b) {
        std::vector<int> row(size_t(b.size()) + 1);
        std::iota(row.begin(), row.end(), 0);
        for (qsizetype i = 1; i <= a.size(); ++i) {
            int diagonal = row[0];
            row[0] = int(i);
            for (qsizetype j = 1; j <= b.size(); ++j) {
                const int above = row[size_t(j)];
                row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row.back();
    };
    QString closest;
    int best = std::numeric_limits<int>::max();
    for (const QString &read : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (const int d = distance(read.toLower(), word.toLower()); d < best)
            best = d, closest = read;
    }
    return closest.isEmpty() ? QStringLiteral("no (nothing read)") : QStringLiteral("no (\"%1\")").arg(closest);
}

// Its parts, in this process: one line of figures, the peak memory left to
// the parent.
void parts(const QString &path, const QString &lastWord)
{
    OCRService::Reading reading;
    const QString card = measured([&] { return !ScreenshotThumbnailCache::decodeFile(path).isNull(); });
    const QString sheet = measured([&] { return !ImageLoader::loadWithin(path, qint64(1) << 24).isNull(); });
    QString read = measured([&] {
        // As a route reads it: its whole decode, if it needs one, before its limit starts.
        ImageLoader::prepareRows(path);
        reading = QCoro::waitFor(OCRService().read(path));
        return true;
    });
    read += QStringLiteral(", %1 chars%2").arg(reading.text.size()).arg(reading.cut ? QStringLiteral(", cut") : QString());
    std::printf("%-27s %-16s %-16s %-32s %-5s ", qPrintable(QFileInfo(path).fileName()), qPrintable(card), qPrintable(sheet),
                qPrintable(read), qPrintable(wordRead(reading.text, lastWord)));
}

// Serves events until `done`, or `ms` have passed: whether it was done.
bool until(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The program, in this process, in a home of its own: one line of figures,
// the peak memory left to the parent.
void program(const QString &path, const QString &lastWord)
{
    bench::BenchHome home;
    // Where a local model server would listen, nothing does: filed without a model.
    UserDefaults(home.defaultsPath()).setString(QStringLiteral("brisolt.localModelURL"), QStringLiteral("http://127.0.0.1:9"));
    Capsule work;
    work.id = QUuid::createUuid();
    work.name = QStringLiteral("Work");
    PreferencesService &prefs = PreferencesService::shared();
    prefs.setCapsules({work});
    prefs.setHudAutoInboxSeconds(3600);
    const auto line = [&path](const QString &figures) {
        std::printf("%-27s %s", qPrintable(QFileInfo(path).fileName()), qPrintable(figures));
    };
    bench::CapturePath capture;
    if (!capture.watchingWithin(60000)) {
        line(QStringLiteral("not measured: the folder was not watched "));
        return;
    }
    const QString to = home.folder + u'/' + QFileInfo(path).fileName();
    const QString hidden = home.folder + QStringLiteral("/.") + QFileInfo(path).fileName();
    if (!QFile::copy(path, hidden)) {
        line(QStringLiteral("not measured: not copied "));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QFile::rename(hidden, to);
    const QUrl url = QUrl::fromLocalFile(to);
    CaptureHUDController &hud = CaptureHUDController::shared();
    const auto onTheCard = [&] { return hud.currentShot() && hud.view() && hud.currentShot()->fileURL() == url; };
    constexpr int kWaitMs = 300000;
    if (!until(onTheCard, kWaitMs)) {
        line(QStringLiteral("not measured: no card within %1 s ").arg(kWaitMs / 1000));
        return;
    }
    // The card's own decode, which a second request shares.
    QFuture<QImage> decode = ScreenshotThumbnailCache::shared().thumbnailAsync(url);
    until([&] { return decode.isFinished(); }, kWaitMs);
    const qint64 shownMs = clock.elapsed();
    const bool shown = decode.isFinished() && !decode.result().isNull();
    Screenshot *shot = hud.currentShot();
    hud.view()->routeTapped(uuidString(work.id));
    const bool filed = until([&] { return hud.view() && hud.view()->hasAnalysisNote(); }, kWaitMs);
    const qint64 filedMs = clock.elapsed();
    line(QStringLiteral("%1 %2 %3 ")
             .arg(shown ? QStringLiteral("%1 ms").arg(shownMs) : QStringLiteral("too large, %1 ms").arg(shownMs), -22)
             .arg(filed ? QStringLiteral("%1 ms").arg(filedMs) : QStringLiteral("not within %1 s").arg(kWaitMs / 1000), -12)
             .arg(filed ? wordRead(shot->ocrText(), lastWord) : QStringLiteral("no"), -5));
    hud.shutDown();
}

// Runs this program again on one picture, so that its peak is its own.
void inItsOwnProcess(const char *self, const char *mode, const QString &path, const char *word)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self, self, mode, QFile::encodeName(path).constData(), word, nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::printf("%ld MB\n", usage.ru_maxrss / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 3 && (QByteArrayView(argv[1]) == "--one" || QByteArrayView(argv[1]) == "--program")) {
        // No session bus: the user's keyring and desktop are not the bench's to touch.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[2]);
        const QString word = QString::fromLocal8Bit(argv[3]);
        if (QByteArrayView(argv[1]) == "--one") {
            parts(path, word);
        } else {
            program(path, word);
        }
        return 0;
    }
    QGuiApplication app(argc, argv);
    const QString fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(BRISOLT_BENCH_PICTURES_FIXTURES);
    // Both measures, or the one named; every picture, or those named.
    const QStringList measures = argc > 2 ? QString::fromLocal8Bit(argv[2]).split(u',') : QStringList{};
    const QStringList only = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(u',') : QStringList{};
    const auto measured = [&measures](const char *measure) { return measures.isEmpty() || measures.contains(QLatin1String(measure)); };
    QDir().mkpath(fixtures);
    QList<std::pair<QString, const Picture *>> made;
    for (const Picture &picture : kPictures) {
        if (!only.isEmpty() && !only.contains(QLatin1String(picture.name)))
            continue;
        const QString path = fixtures + u'/' + QLatin1String(picture.name);
        if (make(path, picture))
            made.append({path, &picture});
        else
            std::printf("%-27s not made\n", picture.name);
    }
    if (measured("parts")) {
        std::printf("%-27s %-16s %-16s %-32s %-5s %s\n", "picture", "card", "sheet", "text read", "word", "peak memory");
        // The sheet's picture comes from the card's decode where a picture is
        // decoded whole (a HEIC); each read is given the limit it has in the
        // program, and every decode's memory is bounded by the decode budget.
        std::printf("%-27s %-16s %-16s %-32s %-5s %s\n", "goal", "one decode", "no second one", "within 25 s, not cut", "yes",
                    "<= 256 MB + the program");
        for (const auto &[path, picture] : std::as_const(made))
            inItsOwnProcess(argv[0], "--one", path, picture->lastWord);
    }
    if (measured("program")) {
        std::printf("\n%-27s %-22s %-12s %-5s %s\n", "the program: picture", "on the card", "filed", "word", "peak memory");
        std::printf("%-27s %-22s %-12s %-5s %s\n", "goal", "one decode", "card + 25 s", "yes", "<= 256 MB + the program");
        for (const auto &[path, picture] : std::as_const(made))
            inItsOwnProcess(argv[0], "--program", path, picture->lastWord);
    }
    return 0;
}
