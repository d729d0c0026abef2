// Prints how long text recognition and library search take. Never fails.
//   bench_analysis            OCR of a dense and a sparse 1920x1080 screenshot and
//                             of a 4K log page in 13 px monospace, light and dark
//                             (goal: under 8 s), of a 1920x20000 full-page capture of
//                             an article (within the 25 s limit), and the same page
//                             filed through the pipeline in a process pinned to 1, 2
//                             and 4 CPUs: its time, and whether its marker word is in
//                             the text the pipeline stored and found by search,
//                             the longest stall of the GUI thread while a remote
//                             route prepares a 4K upload (goal: under 16 ms),
//                             search over 10k and 100k synthetic rows
//   bench_analysis <image>... OCR of the given files only, each timed the same way
//   bench_analysis --together <image>...
//                             the given files read all at once, as a burst filed
//                             together is: what each kept within its time limit
#include "analysis/AnalysisPool.h"
#include "analysis/CloudAnalyzerImpl.h"
#include "analysis/Embeddings.h"
#include "analysis/LibrarySearch.h"
#include "analysis/MessagesAPI.h"
#include "analysis/OCRService.h"
#include "analysis/SentenceEmbedder.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/CapturePipeline.h"
#include "capture/PipelineReporter.h"
#include "capture/RouteSteps.h"
#include "library/LibrarySearchIndex.h"
#include "platform/LibraryStore.h"

#include "SyntheticImages.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include <sched.h>
#include <sys/resource.h>

using namespace brisolt;

namespace {

const QStringList vocabulary = {"invoice",  "payment", "due",     "settings", "account",  "dashboard", "revenue",  "meeting",
                                "calendar", "friday",  "error",   "failed",   "login",    "password",  "search",   "results",
                                "project",  "design",  "review",  "deploy",   "server",   "database",  "customer", "order",
                                "shipping", "total",   "monthly", "report",   "chart",    "growth",    "message",  "reply",
                                "team",     "welcome", "profile", "upload",   "download", "file",      "folder",   "share"};

QString words(QRandomGenerator &rng, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << vocabulary[int(rng.bounded(vocabulary.size()))];
    return out.join(QLatin1Char(' '));
}

QImage screen(bool dense)
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(dense ? 14 : 28);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    QRandomGenerator rng(7);
    const int lines = dense ? 50 : 6;
    for (int i = 0; i < lines; ++i)
        p.drawText(40, 40 + i * (dense ? 20 : 90), words(rng, dense ? 22 : 6));
    return img;
}

void benchOcr(const QTemporaryDir &dir, bool dense)
{
    const QString path = dir.filePath(dense ? "dense.png" : "sparse.png");
    screen(dense).save(path);
    OCRService ocr;
    QElapsedTimer t;
    t.start();
    const QString text = QCoro::waitFor(ocr.extractText(path));
    std::printf("ocr %-6s 1920x1080: %7lld ms, %lld characters\n", dense ? "dense" : "sparse", (long long)t.elapsed(),
                (long long)text.size());
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 0) : QStringLiteral("?");
}

// The page's text costs the engine a fixed amount of processor time; how soon
// it is read depends on how many cores are free, so the figure comes with the
// processor time and the machine's load.
void benchOcrFile(const QString &path, const QString &label, const char *goal)
{
    OCRService ocr;
    const QString loadBefore = loadAverage();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer t;
    t.start();
    const QString text = QCoro::waitFor(ocr.extractText(path));
    const qint64 elapsed = t.elapsed();
    std::printf("ocr %s: %7lld ms%s, %.1f s of processor time on %d cores at load %s, %lld characters, %lld lines, "
                "marker word %s\n",
                qPrintable(label), (long long)elapsed, goal, cpuSeconds() - cpuBefore, QThread::idealThreadCount(), qPrintable(loadBefore),
                (long long)text.size(), (long long)text.count(QLatin1Char('\n')) + 1,
                text.contains(QStringLiteral("zanzibar")) ? "found" : "MISSING");
}

void benchDenseOcr4K(const QTemporaryDir &dir)
{
    for (const bool dark : {false, true}) {
        const QString path = dir.filePath(dark ? "log-4k-dark.png" : "log-4k.png");
        test::denseLogPage({3840, 2160}, QStringLiteral("zanzibar"), {.dark = dark}).save(path);
        benchOcrFile(path, dark ? QStringLiteral("dense 4K log page 3840x2160, dark") : QStringLiteral("dense 4K log page 3840x2160"),
                     " (goal < 8000 ms)");
    }
}

// A long article captured whole: a 1200 px column of 15 px prose with
// headings and paragraph gaps down 20000 rows, the marker word near the end.
void drawFullPage(const QString &path)
{
    QImage page(1920, 20000, QImage::Format_RGB32);
    page.fill(QColor(252, 252, 250));
    QPainter p(&page);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(15);
    QFont heading = body;
    heading.setPixelSize(26);
    heading.setBold(true);
    p.setPen(QColor(33, 33, 33));
    QRandomGenerator rng(19);
    bool marked = false;
    int y = 80;
    for (int paragraph = 0; y < page.height() - 80; ++paragraph) {
        if (paragraph % 6 == 0) {
            p.setFont(heading);
            p.drawText(360, y + 26, words(rng, 5));
            y += 60;
        }
        p.setFont(body);
        const int lines = 3 + int(rng.bounded(6));
        for (int i = 0; i < lines && y < page.height() - 80; ++i, y += 24) {
            QString line = words(rng, 17);
            if (y > 19000 && !marked) {
                line += QStringLiteral(" zanzibar");
                marked = true;
            }
            p.drawText(360, y + 15, line);
        }
        y += 20;
    }
    p.end();
    page.save(path);
}

void benchFullPage(const QString &path)
{
    benchOcrFile(path, QStringLiteral("full-page capture 1920x20000"), " (limit 25000 ms)");
}

class SilentReporter : public PipelineReporter {
public:
    void track(const AnalyticsEvent &) override {}
    void capture(const CrashReporter::Error &, CrashReportTag, const CrashReporter::Context &) override {}
    void capture(const QString &, CrashReporter::Level, CrashReportTag, const CrashReporter::Context &) override {}
    std::optional<qint64> consumeMsSinceOnboarding() override { return std::nullopt; }
};

constexpr char kPinnedSwitch[] = "--pinned-page";

// Keeps this process on its first `cpus` allowed processors, as a machine
// with that many would run it; before any thread exists, so the analysis
// pool is sized for them. False when fewer are there.
bool pinTo(int cpus)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < cpus)
        return false;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &pinned);
            ++taken;
        }
    }
    return sched_setaffinity(0, sizeof pinned, &pinned) == 0;
}

// The page filed to a capsule by the pipeline, as a route runs in the
// program, in a library of its own: the time the route takes, and whether the
// marker word is in what the engine read, in what the pipeline stored and in
// what the library's search finds. No model answers, so nothing waits on one.
int fileThePage(const QString &page, int cpus)
{
    QTemporaryDir home;
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, home.path().toUtf8() + '/' + variable);
    int argc = 1;
    char name[] = "bench_analysis";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    LibraryStore store(LibraryStore::standardPath(), Library::schema());
    if (!store.open()) {
        std::printf("pipeline on %d CPU(s): the library could not be opened: %s\n", cpus, qPrintable(store.error()));
        return 0;
    }
    ModelContext &context = store.mainContext();
    auto *shot = new Screenshot(QUrl::fromLocalFile(page), Date::now());
    context.insert(shot);
    context.save();
    Capsule capsule;
    capsule.id = QUuid::createUuid();
    capsule.name = QStringLiteral("Articles");

    RouteSteps steps = RouteSteps::standard(PreferencesService::shared());
    steps.accountKnown = nullptr;
    steps.useBackend = nullptr;
    steps.isSignedIn = nullptr;
    steps.cloudAPIKey = nullptr;
    steps.capsuleExists = nullptr;
    steps.analyzeOnDevice = [](QString, QStringList, QString, Capsule) -> QCoro::Task<Analyzed<Analysis>> {
        co_return AnalysisFailure::of(AnalysisFailure::Kind::noModel);
    };
    // What the engine itself read, and how long it took.
    auto read = std::make_shared<QString>();
    auto readMs = std::make_shared<qint64>(0);
    const auto recognize = steps.recognizeText;
    steps.recognizeText = [recognize, read, readMs](QString filePath) -> QCoro::Task<OCRService::Reading> {
        QElapsedTimer t;
        t.start();
        QCoro::Task<OCRService::Reading> reading = recognize(filePath);
        OCRService::Reading result = co_await std::move(reading);
        *readMs = t.elapsed();
        *read = result.text;
        co_return result;
    };
    SilentReporter reporter;
    CapturePipeline pipeline(context, reporter, steps);
    const QString loadBefore = loadAverage();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer t;
    t.start();
    QCoro::waitFor(pipeline.route(shot, capsule));
    const qint64 routed = t.elapsed();
    const double cpu = cpuSeconds() - cpuBefore;

    QSqlQuery q(store.database());
    q.exec(QStringLiteral(R"(SELECT c."ocrText" FROM "Screenshot" s JOIN "ScreenshotContent" c ON c.pk = s.pk)"));
    const QString stored = q.next() ? q.value(0).toString() : QString();
    LibrarySearchIndex index(store.database());
    const bool built = index.build(0);
    const auto found = built ? index.rank(QStringLiteral("zanzibar"), EmbeddingVector(), SidebarSelection::all(), {}) : std::nullopt;
    const bool searched = found && found->contains(shot->id());
    const QString marker = QStringLiteral("zanzibar");
    std::printf("pipeline, full-page capture 1920x20000 on %d CPU(s), %d analysis threads: text read in %6lld ms (limit 25000 ms), "
                "route %6lld ms, %.1f s of processor time at load %s; %lld characters read, %lld stored; marker word %s in what was "
                "read, %s in what was stored, %s by search\n",
                cpus, analysisPool()->maxThreadCount(), (long long)*readMs, (long long)routed, cpu, qPrintable(loadBefore),
                (long long)read->size(), (long long)stored.size(), read->contains(marker) ? "found" : "MISSING",
                stored.contains(marker) ? "found" : "MISSING", searched ? "found" : "NOT FOUND");
    std::fflush(stdout);
    AnalysisPool::stop();
    return 0;
}

// Each pinning in a process of its own: the analysis pool is sized once.
void benchFullPagePinned(const QString &page)
{
    for (const int cpus : {1, 2, 4}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPinnedSwitch), QString::number(cpus), page});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::printf("pipeline on %d CPU(s): the measuring process failed\n", cpus);
        std::fflush(stdout);
    }
}

void benchUploadStall(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("photo-4k.png");
    QImage image(3840, 2160, QImage::Format_RGB32);
    QRandomGenerator rng(3);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = rng.generate() | 0xff000000u; // noise: the slowest to encode
    }
    image.save(path);
    // Nothing listens there: the call ends right after the upload is prepared.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();

    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.elapsed());
        sinceTick.restart();
    });
    QElapsedTimer t;
    t.start();
    sinceTick.start();
    tick.start(1);
    QCoro::waitFor(CloudAnalyzerImpl(QStringLiteral("sk-bench"), MessagesAPI(closed))
                       .analyze(QUrl::fromLocalFile(path), QStringLiteral("photo-4k.png"), Capsule{}, std::nullopt));
    tick.stop();
    std::printf("remote route of a 4K shot: %5lld ms in all, GUI thread longest stall %lld ms (goal < 16 ms)\n", (long long)t.elapsed(),
                (long long)longest);
}

void benchSearch(int rows)
{
    QRandomGenerator rng(11);
    const int dims = SentenceEmbedder::shared().dimensions();
    QList<LibrarySearch::Candidate> candidates;
    candidates.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        LibrarySearch::Candidate c;
        c.id = QString::number(i);
        c.ocrText = words(rng, 60);
        c.aiDescription = words(rng, 12);
        c.autoTags = words(rng, 3).split(QLatin1Char(' '));
        EmbeddingVector v(dims);
        for (float &x : v)
            x = float(rng.generateDouble() - 0.5);
        c.embeddingData = embeddingData(v);
        candidates.append(c);
    }
    LibrarySearch search;
    for (const char *query : {"invoice", "monthly revenue report", "zzz"}) {
        QElapsedTimer t;
        t.start();
        const auto first = search.search(candidates, QString::fromLatin1(query));
        const qint64 cold = t.elapsed();
        t.restart();
        search.search(candidates, QString::fromLatin1(query));
        std::printf("search %6d rows \"%s\": %5lld ms first, %5lld ms again, %lld kept\n", rows, query, (long long)cold,
                    (long long)t.elapsed(), (long long)first.size());
    }
}

// Every page started at once in the one pool, as the pipeline starts a burst
// filed together: the time limit of each runs from its start, so those that
// wait their turn keep less.
void benchTogether(const QStringList &paths)
{
    const OCRService ocr;
    QElapsedTimer t;
    t.start();
    const QString loadBefore = loadAverage();
    QList<QFuture<OCRService::Reading>> readings;
    for (const QString &path : paths)
        readings.append(ocr.readFuture(path));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QFuture<OCRService::Reading> &reading = readings[i];
        reading.waitForFinished();
        const OCRService::Reading result = reading.result();
        const QString kept =
            result.cut ? QStringLiteral("%1 of %2 parts").arg(result.cut->read.size()).arg(result.cut->parts) : QStringLiteral("whole");
        std::printf("together %2lld %s: %lld characters, %s, marker word %s\n", (long long)i + 1, qPrintable(paths[i]),
                    (long long)result.text.size(), qPrintable(kept),
                    result.text.contains(QStringLiteral("zanzibar")) ? "found" : "MISSING");
    }
    std::printf("together: %lld pages in %lld ms on %d cores, load %s at the start\n", (long long)paths.size(), (long long)t.elapsed(),
                QThread::idealThreadCount(), qPrintable(loadBefore));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], kPinnedSwitch) == 0) {
        const int cpus = QByteArray(argv[2]).toInt();
        if (!pinTo(cpus)) {
            std::printf("pipeline on %d CPU(s): not measured, fewer CPUs are allowed here\n", cpus);
            return 0;
        }
        return fileThePage(QString::fromLocal8Bit(argv[3]), cpus);
    }
    QGuiApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--together") == 0) {
        benchTogether(app.arguments().mid(2));
        return 0;
    }
    if (argc > 1) {
        for (const QString &path : app.arguments().mid(1))
            benchOcrFile(path, path, "");
        return 0;
    }
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    const auto &embedder = SentenceEmbedder::shared();
    std::printf("embedder %s loaded in %lld ms\n", qPrintable(embedder.id()), (long long)t.elapsed());
    benchOcr(dir, false);
    benchOcr(dir, true);
    benchDenseOcr4K(dir);
    const QString page = dir.filePath("full-page-1920x20000.png");
    drawFullPage(page);
    benchFullPage(page);
    std::fflush(stdout);
    benchFullPagePinned(page);
    benchUploadStall(dir);
    benchSearch(10000);
    benchSearch(100000);
    return 0;
}
