// The intake after a slow picture: an ordinary screenshot dropped into the
// watched folder 2 s after a picture that is slow to judge or to read (or 33
// of them), timed from its arrival to its row, through the program's own
// wiring; and the program itself (build/release/brisolt) ended by SIGTERM
// while it decodes a large picture for the card: how it ended (0 is its own
// end, 143 the watchdog's after the grace) and the time from the signal to
// the process gone. A phone's 48-megapixel HEIC with a photo's grain, as one
// picture and in tiles: from its arrival to its row and its card, then its
// detail sheet, and the decodes that took. Prints figures; never fails.
//   bench/intake/run.sh [release build dir] [parts]     or   ./dev bench intake [parts]
//   bench_intake [fixtures folder] [the program] [intake,heic,quits,memory]
// The large pictures are made once into the fixtures folder (a few GB of
// pixels compressed to a few hundred MB) and kept there for later runs.
#include "app/Library.h"
#include "app/Screenshot.h"
#include "design/ScreenshotThumbnailCache.h"
#include "hud/CaptureHUDController.h"
#include "platform/HeifReader.h"
#include "platform/ImageLoader.h"

#include "ImageFixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <signal.h>

#include "../support/BenchHome.h"
#include "../support/CapturePath.h"
#include "shell/ProgramQmlModules.h"

using namespace brisolt;

namespace {

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A grey picture with some texture, so that its decode has work to do.
QImage texture(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar((x * 7 + y * 3 + (x ^ y)) & 0xff);
    }
    return image;
}

// A photo's grain over a sky's blue: what a phone's photo gives its decoder.
QImage grain(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(61)) - 30;
            line[x] = qRgb(qBound(0, 60 + noise + y * 60 / height, 255), qBound(0, 120 + noise, 255), qBound(0, 200 + noise, 255));
        }
    }
    return image;
}

// A phone's 48-megapixel photo with a photo's grain, as one picture
// (`tiles` false; minutes to encode, made once) or as phones store it.
QString phonePhoto(const QString &fixtures, bool tiles)
{
    const QString path = fixtures + (tiles ? QStringLiteral("/grain-tiles-8064x6048.heic") : QStringLiteral("/grain-8064x6048.heic"));
    if (QFileInfo::exists(path))
        return path;
    const bool made = tiles ? writeBytes(path,
                                         test::heicOfTiles({8064, 6048}, {grain(512, 512, 1), grain(512, 512, 2), grain(512, 512, 3)},
                                                           [](int column, int row) { return (column * 7 + row * 3) % 3; }))
                            : test::writeHeic(grain(8064, 6048, 4), path);
    if (!made)
        std::fprintf(stderr, "bench_intake: cannot make %s\n", qPrintable(path));
    return path;
}

bool writeProgressiveJpeg(const QString &path, int side)
{
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(85);
    return writer.write(texture(side, side));
}

// One slow picture (or several) the bench drops before the screenshot.
struct Slow {
    const char *name;
    // Writes its files into `folder` once; their names.
    std::function<QStringList(const QString &folder)> make;
};

QList<Slow> slowPictures()
{
    const auto one = [](const char *name, std::function<bool(const QString &)> write) {
        return [name, write](const QString &folder) {
            const QString path = folder + u'/' + QLatin1String(name);
            if (!QFileInfo::exists(path) && !write(path))
                std::fprintf(stderr, "bench_intake: cannot make %s\n", name);
            return QStringList{QLatin1String(name)};
        };
    };
    return {
        {"TIFF of 1 x 2^30 pixels",
         one("billion.tiff", [](const QString &path) { return writeBytes(path, test::sharedStripTiff(1, 1u << 30, 1u << 16)); })},
        {"33 odd files (TIFFs of 48 MP)",
         [](const QString &folder) {
             QStringList names;
             for (int i = 0; i < 33; ++i) {
                 const QString name = QStringLiteral("odd %1.tiff").arg(i);
                 const QString path = folder + u'/' + name;
                 if (!QFileInfo::exists(path))
                     writeBytes(path, test::sharedStripTiff(8000, 6000, 64));
                 names << name;
             }
             return names;
         }},
        {"TIFF of 32,767 x 32,768",
         one("square.tiff", [](const QString &path) { return writeBytes(path, test::sharedStripTiff(32767, 32768, 64)); })},
        {"TIFF of 64 x 2,000,000",
         one("narrow.tiff", [](const QString &path) { return writeBytes(path, test::sharedStripTiff(64, 2'000'000, 1)); })},
        {"progressive JPEG of 16,000^2", one("progressive.jpg", [](const QString &path) { return writeProgressiveJpeg(path, 16000); })},
        {"grey PNG of 32,768^2",
         one("grey.png", [](const QString &path) { return writeBytes(path, test::flatPng(32768, 32768, test::PngColours::grey)); })},
    };
}

// Copies `from` in under a hidden name, then gives it its own: it arrives
// whole, at once. The time it arrived, on `clock`.
qint64 arrive(const QString &from, const QString &to, const QElapsedTimer &clock)
{
    const QString hidden = QFileInfo(to).absolutePath() + QStringLiteral("/.") + QFileInfo(to).fileName();
    QFile::remove(hidden);
    QFile::remove(to);
    if (!QFile::copy(from, hidden))
        return -1;
    const qint64 at = clock.elapsed();
    return QFile::rename(hidden, to) ? at : -1;
}

bool stored(const QString &path)
{
    return Library::context()
               .fetchCount<Screenshot>(FetchDescriptor(Field(QStringLiteral("fileURL")) == QUrl::fromLocalFile(path)))
               .value_or(0)
        > 0;
}

// Waits, serving events, until `done` or `ms` have passed; the time it took, or -1.
qint64 until(const std::function<bool()> &done, const QElapsedTimer &clock, qint64 from, int ms)
{
    while (clock.elapsed() - from < ms) {
        if (done())
            return clock.elapsed() - from;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done() ? clock.elapsed() - from : -1;
}

QString shown(qint64 ms)
{
    return ms < 0 ? QStringLiteral("not within the wait") : QStringLiteral("%1 ms").arg(ms);
}

void intake(const QString &fixtures)
{
    bench::BenchHome home;
    const QString folder = home.folder;
    bench::CapturePath program;
    QElapsedTimer clock;
    clock.start();
    if (!program.watchingWithin(30000)) {
        std::printf("intake: not measured: the program was not watching %s after 30 s\n", qPrintable(folder));
        return;
    }
    spin(500);
    const QString screenshot = fixtures + QStringLiteral("/screenshot.png");
    if (!QFileInfo::exists(screenshot))
        writeBytes(screenshot, bench::screenshotPng(1920, 1080, 7));

    std::printf("\n%-34s %-30s %s\n", "dropped 2 s before a screenshot", "screenshot: arrival -> row", "slow picture: arrival -> row");
    constexpr int kWaitMs = 180000;
    int run = 0;
    for (const Slow &slow : slowPictures()) {
        const QStringList names = slow.make(fixtures);
        ++run;
        QStringList arrived;
        const qint64 slowAt = clock.elapsed();
        for (const QString &name : names) {
            const QString to = folder + QStringLiteral("/%1 %2").arg(run).arg(name);
            arrive(fixtures + u'/' + name, to, clock);
            arrived << to;
        }
        const auto allStored = [&arrived] { return std::all_of(arrived.cbegin(), arrived.cend(), stored); };
        qint64 slowRow = until(allStored, clock, slowAt, 2000);
        spin(qMax(0, int(2000 - (clock.elapsed() - slowAt))));
        const QString shot = folder + QStringLiteral("/%1 Screenshot.png").arg(run);
        const qint64 shotAt = arrive(screenshot, shot, clock);
        const qint64 shotRow = until([&] { return stored(shot); }, clock, shotAt, kWaitMs);
        if (slowRow < 0)
            slowRow = until(allStored, clock, slowAt, kWaitMs);
        std::printf("%-34s %-30s %s\n", slow.name, qPrintable(shown(shotRow)), qPrintable(shown(slowRow)));
        // The cards go, and the files with them, before the next picture.
        CaptureHUDController &hud = CaptureHUDController::shared();
        for (int tries = 0; tries < 500 && hud.hasPanel(); ++tries) {
            if (!hud.isExiting())
                hud.advance();
            spin(20);
        }
        for (const QString &path : std::as_const(arrived))
            QFile::remove(path);
        spin(500);
    }
    CaptureHUDController::shared().shutDown();
}

// A phone's photo taken in by the program's own wiring: from its arrival to
// its row, to its card's picture, and then the detail sheet's picture; and
// how many decodes all that took.
void heic(const QString &fixtures)
{
    const QStringList photos{phonePhoto(fixtures, false), phonePhoto(fixtures, true)};
    bench::BenchHome home;
    bench::CapturePath program;
    QElapsedTimer clock;
    clock.start();
    if (!program.watchingWithin(30000)) {
        std::printf("heic: not measured: the program was not watching %s after 30 s\n", qPrintable(home.folder));
        return;
    }
    spin(500);
    std::printf("\n%-38s %-12s %-12s %-12s %s\n", "48 MP HEIC with a photo's grain", "-> row", "-> card", "sheet after", "decodes");
    std::printf("%-38s %-12s %-12s %-12s %s\n", "goal", "<= 1000 ms", "one decode", "at once", "1");
    constexpr int kWaitMs = 180000;
    for (const QString &photo : photos) {
        const QString to = home.folder + u'/' + QFileInfo(photo).fileName();
        const QUrl url = QUrl::fromLocalFile(to);
        const int before = HeifReader::decodesStarted();
        const qint64 at = arrive(photo, to, clock);
        const qint64 row = until([&] { return stored(to); }, clock, at, kWaitMs);
        const qint64 card = until([&] { return !ScreenshotThumbnailCache::shared().cached(url).isNull(); }, clock, at, kWaitMs);
        QElapsedTimer sheet;
        sheet.start();
        const bool drawn = !ImageLoader::loadWithin(to, qint64(1) << 24).isNull();
        const qint64 sheetMs = drawn ? sheet.elapsed() : -1;
        std::printf("%-38s %-12s %-12s %-12s %d\n", qPrintable(QFileInfo(photo).fileName()), qPrintable(shown(row)),
                    qPrintable(shown(card)), qPrintable(shown(sheetMs)), HeifReader::decodesStarted() - before);
        CaptureHUDController &hud = CaptureHUDController::shared();
        for (int tries = 0; tries < 500 && hud.hasPanel(); ++tries) {
            if (!hud.isExiting())
                hud.advance();
            spin(20);
        }
        QFile::remove(to);
        spin(500);
    }
    CaptureHUDController::shared().shutDown();
}

// The program itself, started in a home of its own with no session bus, and
// what it has said so far.
struct Running {
    bench::BenchHome home;
    QProcess brisolt;
    QElapsedTimer clock;
    QByteArray log;

    // False when it did not start.
    bool start(const QString &program);
    // Reads what it says until it has said `line` `times` times, or `ms`
    // have passed, or it has ended: whether it did.
    bool says(const QByteArray &line, int ms, int times = 1)
    {
        const qint64 from = clock.elapsed();
        while (clock.elapsed() - from < ms && log.count(line) < times && brisolt.state() != QProcess::NotRunning) {
            brisolt.waitForReadyRead(50);
            log += brisolt.readAll();
        }
        return log.count(line) >= times;
    }
};

bool Running::start(const QString &program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QLatin1String(name), qEnvironmentVariable(name));
    QDir().mkpath(home.dir.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.dir.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.dir.path() + QStringLiteral("/run"));
    // Each step of the way out, against the grace: a quit that runs out is told apart.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("org.brisolt.Brisolt.startup.debug=true"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    brisolt.setProcessEnvironment(env);
    brisolt.setProcessChannelMode(QProcess::MergedChannels);
    brisolt.start(program, {});
    clock.start();
    return brisolt.waitForStarted(10000);
}

// The program ended by SIGTERM `afterMs` after a large picture's arrival was
// said, while the card decodes it: "<status> <ms from the signal to its end>".
QString quitDuringDecode(const QString &program, const QString &picture, int afterMs)
{
    Running running;
    if (!running.start(program))
        return QStringLiteral("not placed (the program did not start)");
    QProcess &brisolt = running.brisolt;
    const bench::BenchHome &home = running.home;
    const QElapsedTimer &clock = running.clock;
    const QByteArray &log = running.log;
    const auto says = [&running](const QByteArray &line, int ms) { return running.says(line, ms); };
    if (!says("recent images taken in", 30000)) {
        brisolt.kill();
        brisolt.waitForFinished(5000);
        std::fprintf(stderr, "%s\n", log.constData());
        return QStringLiteral("not placed (the program did not start watching)");
    }
    arrive(picture, home.folder + u'/' + QFileInfo(picture).fileName(), clock);
    if (!says("new file from watcher", 30000)) {
        brisolt.kill();
        brisolt.waitForFinished(5000);
        return QStringLiteral("not placed (the file was not taken in)");
    }
    QThread::msleep(afterMs);
    const qint64 signalled = clock.elapsed();
    ::kill(pid_t(brisolt.processId()), SIGTERM);
    if (!brisolt.waitForFinished(30000)) {
        brisolt.kill();
        brisolt.waitForFinished(5000);
        return QStringLiteral("hung");
    }
    const qint64 took = clock.elapsed() - signalled;
    const int status = brisolt.exitStatus() == QProcess::CrashExit ? 128 + SIGTERM : brisolt.exitCode();
    if (status != 0) {
        // What held the end up, for whoever reads the figures.
        running.log += brisolt.readAll();
        const QString kept =
            QFileInfo(picture).absolutePath() + QStringLiteral("/quit-%1-%2.log").arg(status).arg(QDateTime::currentMSecsSinceEpoch());
        QFile file(kept);
        if (file.open(QIODevice::WriteOnly))
            file.write(running.log);
        std::fprintf(stderr, "bench_intake: the log of a quit that ended %d: %s\n", status, qPrintable(kept));
    }
    return QStringLiteral("%1 %2").arg(status).arg(took);
}

void quits(const QString &fixtures, const QString &program)
{
    if (!QFileInfo(program).isExecutable()) {
        std::printf("\nSIGTERM during a decode: not measured: no program at %s\n", qPrintable(program));
        return;
    }
    // At the most pixels read, each decode a second or more.
    const QString jpeg = fixtures + QStringLiteral("/progressive-8192.jpg");
    if (!QFileInfo::exists(jpeg))
        writeProgressiveJpeg(jpeg, 8192);
    const QString png = fixtures + QStringLiteral("/grey-8192.png");
    if (!QFileInfo::exists(png))
        writeBytes(png, test::flatPng(8192, 8192, test::PngColours::grey));
    const QString tiff = fixtures + QStringLiteral("/billion.tiff");
    // A phone's photo at full resolution, which libheif decodes whole and
    // cannot be asked to cut short.
    const QString heic = fixtures + QStringLiteral("/phone-8064x6048.heic");
    if (!QFileInfo::exists(heic))
        writeBytes(heic,
                   test::heicOfTiles({8064, 6048}, {texture(512, 512).convertToFormat(QImage::Format_RGB888)}, [](int, int) { return 0; }));
    std::printf("\n%-44s %-8s %s\n", "SIGTERM during the card's decode of", "status", "signal -> gone");
    for (const QString &picture : {jpeg, png, tiff, heic, phonePhoto(fixtures, false), phonePhoto(fixtures, true)}) {
        for (const int after : {100, 400}) {
            const QStringList result = quitDuringDecode(program, picture, after).split(u' ');
            const QString what = QStringLiteral("%1, %2 ms after its arrival").arg(QFileInfo(picture).fileName()).arg(after);
            if (result.size() == 2 && result[1].toLongLong() >= 0)
                std::printf("%-44s %-8s %s ms\n", qPrintable(what), qPrintable(result[0]), qPrintable(result[1]));
            else
                std::printf("%-44s %s\n", qPrintable(what), qPrintable(result.join(u' ')));
        }
    }
}

// The program's peak resident memory, in MB, from its start until `files`
// (copied in from `fixtures` under their own names, all at once) have each
// been taken in and 5 s more have passed for the decodes their cards and tiles
// start; with how long they took to be taken in.
QString peakTakingIn(const QString &program, const QString &fixtures, const QStringList &files)
{
    Running running;
    if (!running.start(program))
        return QStringLiteral("not measured (the program did not start)");
    QProcess &brisolt = running.brisolt;
    const QElapsedTimer &clock = running.clock;
    const auto count = [&running](const QByteArray &line, int atLeast, int ms) { return running.says(line, ms, atLeast); };
    const auto peakMB = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(brisolt.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1LL;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
        }
        return -1LL;
    };
    QString result;
    if (!count("recent images taken in", 1, 30000)) {
        result = QStringLiteral("not measured (the program did not start watching)");
    } else {
        const qint64 before = peakMB();
        const qint64 from = clock.elapsed();
        for (const QString &name : files)
            arrive(fixtures + u'/' + name, running.home.folder + u'/' + name, clock);
        const bool all = count("new file from watcher", int(files.size()), 300000);
        const qint64 took = clock.elapsed() - from;
        count("never said", 1, 5000);
        result = all ? QStringLiteral("%1 MB (%2 MB before), all taken in after %3 ms").arg(peakMB()).arg(before).arg(took)
                     : QStringLiteral("%1 MB, not all taken in within 300 s").arg(peakMB());
    }
    ::kill(pid_t(brisolt.processId()), SIGTERM);
    if (!brisolt.waitForFinished(30000)) {
        brisolt.kill();
        brisolt.waitForFinished(5000);
    }
    return result;
}

void memory(const QString &fixtures, const QString &program)
{
    if (!QFileInfo(program).isExecutable())
        return;
    std::printf("\n%-44s %s\n", "the program's peak memory taking in", "");
    // A burst of screenshots with three large HEIC photos among them.
    QStringList burst;
    for (int i = 0; i < 97; ++i) {
        const QString name = QStringLiteral("burst %1.png").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(fixtures + u'/' + name))
            writeBytes(fixtures + u'/' + name, bench::screenshotPng(1920, 1080, i));
        burst << name;
    }
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("burst photo %1.heic").arg(i);
        if (!QFileInfo::exists(fixtures + u'/' + name)
            && !test::writeHeic(texture(5600, 5600).convertToFormat(QImage::Format_RGB32), fixtures + u'/' + name))
            std::fprintf(stderr, "bench_intake: cannot make %s\n", qPrintable(name));
        burst.insert(20 + 30 * i, name);
    }
    std::printf("%-44s %s\n", "100 files, three 5,600^2 HEICs among them", qPrintable(peakTakingIn(program, fixtures, burst)));
    // A file named .jpg of 1.5 GB: a JPEG's start, then scan data to its end.
    const QString huge = QStringLiteral("huge.jpg");
    if (!QFileInfo::exists(fixtures + u'/' + huge)) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        texture(64, 64).save(&buffer, "JPEG");
        QFile file(fixtures + u'/' + huge);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(jpeg.chopped(2));
            const QByteArray noise(1 << 20, char(0x5a));
            while (file.size() < (qint64(3) << 29))
                file.write(noise);
            file.write(QByteArray::fromHex("ffd9"));
        }
    }
    std::printf("%-44s %s\n", "a 1.5 GB file named .jpg", qPrintable(peakTakingIn(program, fixtures, {huge})));
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QString fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(BRISOLT_BENCH_INTAKE_FIXTURES);
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(BRISOLT_BENCH_PROGRAM);
    QDir().mkpath(fixtures);
    {
        QApplication app(argc, argv);
        // All four parts, or those named: "intake,heic,quits,memory".
        const QStringList parts = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(u',') : QStringList{};
        const auto runs = [&parts](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
        if (runs("intake"))
            intake(fixtures);
        if (runs("heic"))
            heic(fixtures);
        if (runs("quits"))
            quits(fixtures, program);
        if (runs("memory"))
            memory(fixtures, program);
    }
    return 0;
}
