#include "analysis/OCRService.h"

#include "analysis/AnalysisPool.h"
#include "analysis/PageBands.h"
#include "analysis/TextPrefix.h"
#include "app/Log.h"
#include "platform/ImageLoader.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace brisolt {

namespace {

QString seconds(const QElapsedTimer &timer)
{
    return QString::number(timer.nsecsElapsed() / 1e9, 'f', 2);
}

// One recognition run, shared by the worker and the time-out. Whichever comes
// first delivers; the other finds the run delivered and does nothing.
class OCRState {
public:
    OCRState(QString name)
        : m_name(std::move(name))
    {
        m_start.start();
        m_promise.start();
    }

    QFuture<QString> future() { return m_promise.future(); }
    const QString &name() const { return m_name; }
    qint64 elapsedMs() const { return m_start.elapsed(); }

    bool delivered()
    {
        std::lock_guard lock(m_mutex);
        return m_resumed;
    }

    void finish(const QString &text)
    {
        if (!claim())
            return;
        Log::info(Log::ocr(),
                  QStringLiteral("done name=%1 elapsed=%2s chars=%3").arg(Log::priv(m_name), seconds(m_start)).arg(characterCount(text)));
        deliver(text);
    }

    void timeOut()
    {
        if (!claim())
            return;
        Log::error(
            Log::ocr(),
            QStringLiteral("TIMEOUT name=%1 elapsed=%2s \u2014 keeping file with empty OCR").arg(Log::priv(m_name), seconds(m_start)));
        deliver(QString());
    }

    // Waits until the run is delivered or the deadline passes, whichever is first.
    void waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, deadline, [this] { return m_resumed; });
    }

private:
    bool claim()
    {
        std::lock_guard lock(m_mutex);
        if (m_resumed)
            return false;
        m_resumed = true;
        return true;
    }

    void deliver(const QString &text)
    {
        m_promise.addResult(text);
        m_promise.finish();
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_resumed = false;
    QPromise<QString> m_promise;
    QElapsedTimer m_start;
    QString m_name;
};

bool cancelWhenDelivered(void *state, int)
{
    return static_cast<OCRState *>(state)->delivered();
}

void keepEngineOnThisThread()
{
    // Parallelism comes from running several files (or parts of a page) at
    // once; one engine using every core as well would only oversubscribe them.
    // Tesseract asks for a fixed team size in its network layers, which
    // overrides the thread count; allowing no active parallel level is what
    // keeps it on this thread (otherwise its idle team spins on the cores).
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
}

// Pages up to a 1440p screen are read in one piece. The engine's time grows
// with the amount of text, so a larger page is cut into strips that the free
// threads of the pool read side by side. Strips are kept short enough that
// there are a few for each thread: a thread that the machine slows down then
// holds up only a small part of the page.
constexpr qint64 kWholePagePixels = 2560LL * 1440;
constexpr int kMinBandHeight = 120;
constexpr int kBandsPerWorker = 2;

QList<PageBand> bandsFor(const QImage &gray, int workers)
{
    const int h = gray.height();
    if (qint64(gray.width()) * h <= kWholePagePixels || workers < 2)
        return {PageBand{0, h, 0, h}};
    return PageBands::plan(gray, std::min(workers * kBandsPerWorker, h / kMinBandHeight));
}

enum class BandOutcome { read, timedOut, failed };

bool runIsOver(const std::shared_ptr<OCRState> &state, std::chrono::milliseconds limit)
{
    return state->delivered() || state->elapsedMs() >= limit.count();
}

// Engines are loaded one at a time: nothing stops a load once it has begun,
// so a run that times out while its threads wait here leaves one load going
// rather than one on every thread of the pool.
std::mutex &engineLoading()
{
    static std::mutex mutex;
    return mutex;
}

// Reads one band with a fresh engine. Stops at the run's deadline or as soon
// as the run has been delivered by someone else.
BandOutcome readBand(const std::shared_ptr<OCRState> &state, const QImage &gray, const PageBand &band, std::chrono::milliseconds limit,
                     QStringList &lines, QString &failure)
{
    if (runIsOver(state, limit))
        return BandOutcome::timedOut;
    keepEngineOnThisThread();
    // Loading the recognition data takes a good part of a second: each thread
    // keeps its engine for the next band or file, for as long as it lives.
    thread_local std::unique_ptr<tesseract::TessBaseAPI> engine;
    if (!engine) {
        std::lock_guard loading(engineLoading());
        if (runIsOver(state, limit))
            return BandOutcome::timedOut;
        auto fresh = std::make_unique<tesseract::TessBaseAPI>();
        // Dictionaries are what language correction runs on; without them the
        // engine reports what it sees, and starts faster.
        std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
        std::vector<std::string> values = {"0", "0"};
        if (fresh->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
            failure = QStringLiteral("the English recognition data could not be loaded");
            return BandOutcome::failed;
        }
        fresh->SetVariable("debug_file", "/dev/null");
        engine = std::move(fresh);
    }
    tesseract::TessBaseAPI &api = *engine;
    // Whatever the last run left behind goes, however it ended.
    struct ClearAfter {
        tesseract::TessBaseAPI &api;
        ~ClearAfter() { api.Clear(); }
    } clearAfter{api};
    // A strip of a large page is read as one block of lines. Looking for
    // columns there finds them in the aligned spaces of monospace text, and
    // hands back each log line in pieces, out of order.
    api.SetPageSegMode(band.height == gray.height() ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_BLOCK);
    // Light text on a dark ground (a terminal, a dark log viewer) costs the
    // engine about a third more time than the same text dark on light, enough
    // to take a dense page past its limit on a busy machine: such a strip is
    // read inverted.
    QImage inverted;
    const uchar *pixels = gray.constScanLine(band.top);
    qsizetype stride = gray.bytesPerLine();
    if (PageBands::darkGround(gray, band.top, band.height)) {
        inverted = gray.copy(0, band.top, gray.width(), band.height);
        inverted.invertPixels();
        pixels = inverted.constBits();
        stride = inverted.bytesPerLine();
    }
    api.SetImage(pixels, gray.width(), band.height, 1, static_cast<int>(stride));
    api.SetSourceResolution(96);

    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancelWhenDelivered;
    monitor.cancel_this = state.get();
    const qint64 remaining = limit.count() - state->elapsedMs();
    if (remaining <= 0)
        return BandOutcome::timedOut;
    monitor.set_deadline_msecs(static_cast<int32_t>(std::min<qint64>(remaining, INT32_MAX)));
    const int status = api.Recognize(&monitor);
    // The engine stops on its own deadline or once the time-out has delivered;
    // what it read until then is not the page's text.
    if (monitor.deadline_exceeded() || state->delivered())
        return BandOutcome::timedOut;
    if (status != 0) {
        failure = QStringLiteral("recognition failed");
        return BandOutcome::failed;
    }

    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            // A line on an overlapping cut is read by both strips; the one
            // that owns its centre keeps it.
            int left = 0, lineTop = 0, right = 0, lineBottom = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &lineTop, &right, &lineBottom)
                && !band.owns(band.top + lineTop, band.top + lineBottom))
                continue;
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!utf8)
                continue;
            QString line = QString::fromUtf8(utf8.get());
            while (line.endsWith(QLatin1Char('\n')))
                line.chop(1);
            if (!line.trimmed().isEmpty())
                lines.append(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    return BandOutcome::read;
}

// The bands of one page: whoever is free takes the next one, the thread that
// owns the run included, so the page is read even when the pool is busy.
struct PageJob {
    std::shared_ptr<OCRState> state;
    QImage gray;
    QList<PageBand> bands;
    std::chrono::milliseconds limit;
    std::vector<QStringList> lines;
    std::vector<BandOutcome> outcomes;
    QString failure;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;

    void work()
    {
        for (int i = next++; i < bands.size(); i = next++) {
            QStringList read;
            QString why;
            const BandOutcome outcome = readBand(state, gray, bands.at(i), limit, read, why);
            std::lock_guard lock(mutex);
            lines[size_t(i)] = std::move(read);
            outcomes[size_t(i)] = outcome;
            if (outcome == BandOutcome::failed && failure.isEmpty())
                failure = why;
            ++finished;
            changed.notify_all();
        }
    }

    void waitForAll()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return finished == bands.size(); });
    }
};

void recognise(const std::shared_ptr<OCRState> &state, const QString &path, std::chrono::milliseconds limit, QThreadPool *pool)
{
    // A run that waited in a busy pool past its limit decodes nothing.
    if (state->delivered())
        return;
    const QImage image = ImageLoader::load(path);
    if (image.isNull()) {
        Log::error(Log::ocr(), QStringLiteral("decode failed name=%1").arg(Log::priv(state->name())));
        state->finish(QString());
        return;
    }
    if (state->delivered())
        return;

    auto job = std::make_shared<PageJob>();
    job->state = state;
    job->gray = image.convertToFormat(QImage::Format_Grayscale8);
    job->limit = limit;
    job->bands = bandsFor(job->gray, pool->maxThreadCount());
    job->lines.resize(size_t(job->bands.size()));
    job->outcomes.resize(size_t(job->bands.size()), BandOutcome::read);
    // Helpers only where a thread is free now; a band nobody else takes is
    // read here, so waiting below never depends on a busy pool.
    for (qsizetype i = 1; i < job->bands.size(); ++i) {
        if (!pool->tryStart([job] { job->work(); }))
            break;
    }
    job->work();
    job->waitForAll();

    for (const BandOutcome outcome : job->outcomes) {
        if (outcome == BandOutcome::timedOut) {
            state->timeOut();
            return;
        }
    }
    for (const BandOutcome outcome : job->outcomes) {
        if (outcome == BandOutcome::failed) {
            if (!state->delivered()) {
                Log::error(Log::ocr(), QStringLiteral("handler.perform failed name=%1 err=%2").arg(Log::priv(state->name()), job->failure));
                state->finish(QString());
            }
            return;
        }
    }
    QStringList lines;
    for (const QStringList &band : job->lines)
        lines += band;
    state->finish(lines.join(QLatin1Char('\n')));
}

} // namespace

OCRService::OCRService(std::chrono::milliseconds timeLimit, QThreadPool *pool)
    : m_timeLimit(timeLimit)
    , m_pool(pool ? pool : analysisPool())
{
}

QFuture<QString> OCRService::extractTextFuture(const QString &filePath) const
{
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    if (info.exists() && info.size() > maxFileSize) {
        Log::info(Log::ocr(), QStringLiteral("skipped size_mb=%1 name=%2").arg(info.size() / 1048576).arg(Log::priv(name)));
        return QtFuture::makeReadyFuture(QString());
    }

    auto state = std::make_shared<OCRState>(name);
    Log::info(Log::ocr(), QStringLiteral("start name=%1").arg(Log::priv(name)));
    QFuture<QString> future = state->future();
    const auto limit = m_timeLimit;
    QThreadPool *pool = m_pool;
    pool->start([state, filePath, limit, pool] { recognise(state, filePath, limit, pool); });
    // The time-out keeps its own thread so a pool busy with other files can
    // never delay it; the thread ends as soon as the run is delivered.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::thread([state, deadline] {
        state->waitUntil(deadline);
        state->timeOut();
    }).detach();
    return future;
}

QCoro::Task<QString> OCRService::extractText(QString filePath) const
{
    QFuture<QString> future = extractTextFuture(filePath);
    QString text = co_await future;
    co_return text;
}

} // namespace brisolt
