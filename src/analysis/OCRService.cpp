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
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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

using Reading = OCRService::Reading;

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

    QFuture<Reading> future() { return m_promise.future(); }
    const QString &name() const { return m_name; }
    qint64 elapsedMs() const { return m_start.elapsed(); }

    bool delivered()
    {
        std::lock_guard lock(m_mutex);
        return m_resumed;
    }

    void finish(const QString &text) { done(Reading{text, false}); }
    // The picture could not be decoded: no text was looked for.
    void unreadable() { done(Reading{QString(), true}); }

    void timeOut()
    {
        if (!claim())
            return;
        Log::error(
            Log::ocr(),
            QStringLiteral("TIMEOUT name=%1 elapsed=%2s \u2014 keeping file with empty OCR").arg(Log::priv(m_name), seconds(m_start)));
        if (const int strips = m_strips; strips > 1)
            Log::info(Log::ocr(),
                      QStringLiteral("timed out with %1 of %2 strips read name=%3").arg(m_stripsRead).arg(strips).arg(Log::priv(m_name)));
        deliver(Reading());
    }

    // How far a page read in strips got, for the time-out to say.
    void setStrips(int count) { m_strips = count; }
    void stripRead() { ++m_stripsRead; }

    // Waits until the run is delivered or the deadline passes, whichever is first.
    void waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, deadline, [this] { return m_resumed; });
    }

private:
    void done(const Reading &reading)
    {
        if (!claim())
            return;
        Log::info(
            Log::ocr(),
            QStringLiteral("done name=%1 elapsed=%2s chars=%3").arg(Log::priv(m_name), seconds(m_start)).arg(characterCount(reading.text)));
        deliver(reading);
    }

    bool claim()
    {
        std::lock_guard lock(m_mutex);
        if (m_resumed)
            return false;
        m_resumed = true;
        return true;
    }

    void deliver(const Reading &reading)
    {
        m_promise.addResult(reading);
        m_promise.finish();
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_resumed = false;
    QPromise<Reading> m_promise;
    QElapsedTimer m_start;
    QString m_name;
    std::atomic<int> m_strips{0};
    std::atomic<int> m_stripsRead{0};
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
// holds up only a small part of the page. However few threads are free, no
// strip is larger than a page read in one piece, so a full-page capture tens
// of thousands of rows tall is read in the memory of a few strips.
constexpr qint64 kWholePagePixels = 2560LL * 1440;
constexpr int kMinBandHeight = 120;
constexpr int kBandsPerWorker = 2;
// Rows decoded at a time while the strips are cut.
constexpr int kRowsAtATime = 256;

int stripCount(QSize page, int workers)
{
    const qint64 pixels = qint64(page.width()) * page.height();
    if (pixels <= kWholePagePixels)
        return 1;
    const qint64 forThreads = workers < 2 ? 1 : qint64(workers) * kBandsPerWorker;
    const qint64 forMemory = (pixels + kWholePagePixels - 1) / kWholePagePixels;
    return int(std::clamp<qint64>(std::max(forThreads, forMemory), 1, std::max(1, page.height() / kMinBandHeight)));
}

enum class BandOutcome { read, timedOut, failed };

bool runIsOver(const std::shared_ptr<OCRState> &state, std::chrono::milliseconds limit)
{
    return state->delivered() || state->elapsedMs() >= limit.count();
}

// Engines are loaded one at a time: nothing stops a load once it has begun,
// so a run that times out while its threads wait here leaves one load going
// rather than one on every thread of the pool.
std::timed_mutex &engineLoading()
{
    static std::timed_mutex mutex;
    return mutex;
}

enum class EngineState { ready, notNeeded, timedOut, failed };

// Loading the recognition data takes a good part of a second: each thread
// keeps its engine for the next strip or file, for as long as it lives.
std::unique_ptr<tesseract::TessBaseAPI> &threadEngine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI> engine;
    return engine;
}

// This thread's engine, loaded when it has none. A thread that holds no strip
// yet gives up waiting for its turn once `wanted` says no strip is left for it.
EngineState loadEngine(const std::shared_ptr<OCRState> &state, std::chrono::milliseconds limit, QString &failure,
                       const std::function<bool()> &wanted = {})
{
    keepEngineOnThisThread();
    std::unique_ptr<tesseract::TessBaseAPI> &engine = threadEngine();
    if (engine)
        return EngineState::ready;
    std::unique_lock loading(engineLoading(), std::defer_lock);
    while (!loading.try_lock_for(std::chrono::milliseconds(50))) {
        if (runIsOver(state, limit))
            return EngineState::timedOut;
        if (wanted && !wanted())
            return EngineState::notNeeded;
    }
    if (runIsOver(state, limit))
        return EngineState::timedOut;
    if (wanted && !wanted())
        return EngineState::notNeeded;
    auto fresh = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries are what language correction runs on; without them the
    // engine reports what it sees, and starts faster.
    std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
    std::vector<std::string> values = {"0", "0"};
    if (fresh->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        failure = QStringLiteral("the English recognition data could not be loaded");
        return EngineState::failed;
    }
    fresh->SetVariable("debug_file", "/dev/null");
    engine = std::move(fresh);
    return EngineState::ready;
}

// Reads one strip with this thread's engine. Stops at the run's deadline or as
// soon as the run has been delivered by someone else.
BandOutcome readBand(const std::shared_ptr<OCRState> &state, const PageStrip &strip, int pageHeight, std::chrono::milliseconds limit,
                     QStringList &lines, QString &failure)
{
    if (runIsOver(state, limit))
        return BandOutcome::timedOut;
    switch (loadEngine(state, limit, failure)) {
    case EngineState::ready: break;
    case EngineState::notNeeded:
    case EngineState::timedOut: return BandOutcome::timedOut;
    case EngineState::failed: return BandOutcome::failed;
    }
    tesseract::TessBaseAPI &api = *threadEngine();
    // Whatever the last run left behind goes, however it ended.
    struct ClearAfter {
        tesseract::TessBaseAPI &api;
        ~ClearAfter() { api.Clear(); }
    } clearAfter{api};
    const PageBand &band = strip.band;
    // A strip of a large page is read as one block of lines. Looking for
    // columns there finds them in the aligned spaces of monospace text, and
    // hands back each log line in pieces, out of order.
    api.SetPageSegMode(band.height == pageHeight ? tesseract::PSM_AUTO : tesseract::PSM_SINGLE_BLOCK);
    // Light text on a dark ground (a terminal, a dark log viewer) costs the
    // engine about a third more time than the same text dark on light, enough
    // to take a dense page past its limit on a busy machine: such a strip is
    // read inverted.
    QImage pixels = strip.rows;
    if (PageBands::darkGround(pixels, 0, pixels.height()))
        pixels.invertPixels();
    api.SetImage(pixels.constBits(), pixels.width(), pixels.height(), 1, static_cast<int>(pixels.bytesPerLine()));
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

// The strips of one page, handed out as they are cut: whoever is free takes
// the next one, the thread that cuts them included, so the page is read even
// when the pool is busy.
struct PageJob {
    PageJob(std::shared_ptr<OCRState> state, int pageHeight, std::chrono::milliseconds limit)
        : state(std::move(state))
        , pageHeight(pageHeight)
        , limit(limit)
    {
    }

    const std::shared_ptr<OCRState> state;
    const int pageHeight;
    const std::chrono::milliseconds limit;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<int, PageStrip>> waitingStrips;
    bool closed = false; // no more strips will come
    int helpersAlive = 0;
    int added = 0;
    int finished = 0;
    std::vector<QStringList> lines;
    std::vector<BandOutcome> outcomes;
    QString failure;

    void add(PageStrip strip)
    {
        std::lock_guard lock(mutex);
        lines.emplace_back();
        outcomes.push_back(BandOutcome::read);
        waitingStrips.emplace_back(added++, std::move(strip));
        changed.notify_all();
    }

    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }

    void helperJoins()
    {
        std::lock_guard lock(mutex);
        ++helpersAlive;
    }

    void helperLeft()
    {
        std::lock_guard lock(mutex);
        --helpersAlive;
        changed.notify_all();
    }

    // More strips wait than the helpers will take next.
    bool full()
    {
        std::lock_guard lock(mutex);
        return waitingStrips.size() > size_t(helpersAlive);
    }

    bool anyHelper()
    {
        std::lock_guard lock(mutex);
        return helpersAlive > 0;
    }

    // Until a helper takes a strip, none is left, or the run is over.
    void waitForRoom()
    {
        std::unique_lock lock(mutex);
        while (waitingStrips.size() > size_t(helpersAlive) && helpersAlive > 0 && !runIsOver(state, limit))
            changed.wait_for(lock, std::chrono::milliseconds(50));
    }

    // A helper: reads strips until none is left and none will come. It takes
    // strips only once its engine is loaded, so a thread still waiting for
    // its turn to load holds up no strip a thread with an engine could read.
    void work()
    {
        QString failure; // the thread that cut the strips meets it too, and says so
        if (loadEngine(state, limit, failure, [this] { return stripsToCome(); }) == EngineState::ready)
            drain();
        helperLeft();
    }

    bool stripsToCome()
    {
        std::lock_guard lock(mutex);
        return !closed || !waitingStrips.empty();
    }

    // Reads strips until none is left and none will come, engine or not.
    void drain()
    {
        while (readNext(true)) {}
    }

    // Reads a waiting strip, if there is one.
    void readOne() { readNext(false); }

    void waitForAll()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return closed && finished == added; });
    }

private:
    bool readNext(bool wait)
    {
        std::optional<std::pair<int, PageStrip>> taken;
        {
            std::unique_lock lock(mutex);
            if (wait)
                changed.wait(lock, [this] { return !waitingStrips.empty() || closed; });
            if (waitingStrips.empty())
                return false;
            taken.emplace(std::move(waitingStrips.front()));
            waitingStrips.pop_front();
        }
        QStringList read;
        QString why;
        const BandOutcome outcome = readBand(state, taken->second, pageHeight, limit, read, why);
        if (outcome == BandOutcome::read)
            state->stripRead();
        taken->second.rows = QImage(); // let go of it before waiting for the lock
        std::lock_guard lock(mutex);
        const size_t i = size_t(taken->first);
        lines[i] = std::move(read);
        outcomes[i] = outcome;
        if (outcome == BandOutcome::failed && failure.isEmpty())
            failure = why;
        ++finished;
        changed.notify_all();
        return true;
    }
};

void recognise(const std::shared_ptr<OCRState> &state, const QString &path, std::chrono::milliseconds limit, QThreadPool *pool)
{
    // A run that waited in a busy pool past its limit decodes nothing.
    if (state->delivered())
        return;
    ImageRows image(path);
    const auto decodeFailed = [&state] {
        Log::error(Log::ocr(), QStringLiteral("decode failed name=%1").arg(Log::priv(state->name())));
        state->unreadable();
    };
    if (!image.isOpen()) {
        decodeFailed();
        return;
    }
    const QSize page = image.size();
    const int count = stripCount(page, pool->maxThreadCount());
    state->setStrips(count);
    PageBandCutter cutter(page, count);
    auto job = std::make_shared<PageJob>(state, page.height(), limit);
    // Helpers only where a thread is free now; a strip nobody else takes is
    // read here, so waiting below never depends on a busy pool.
    for (int helpers = 0; helpers < count - 1; ++helpers) {
        job->helperJoins();
        if (!pool->tryStart([job] { job->work(); })) {
            job->helperLeft();
            break;
        }
    }
    // The helpers wait for strips until there will be no more, whichever way
    // this ends.
    struct CloseWhenDone {
        PageJob &job;
        ~CloseWhenDone() { job.close(); }
    } closeWhenDone{*job};

    while (!runIsOver(state, limit)) {
        if (std::optional<PageStrip> strip = cutter.next()) {
            job->add(std::move(*strip));
            // No more strips wait than the helpers take next, so the page is
            // never held in memory much beyond what is being read. Beyond
            // that this thread reads one itself once it has an engine (or no
            // helper is left), else waits for a helper to take one: waiting
            // its turn to load an engine, it would cut no strips for the
            // helpers that have theirs.
            while (job->full() && !runIsOver(state, limit)) {
                if (threadEngine() || !job->anyHelper())
                    job->readOne();
                else
                    job->waitForRoom();
            }
            continue;
        }
        if (cutter.finished())
            break;
        const QImage rows = image.readGrey(kRowsAtATime);
        if (rows.isNull()) {
            // Broken part-way: the helpers' engines stop once this delivers.
            decodeFailed();
            return;
        }
        cutter.append(rows);
    }
    if (!cutter.finished()) {
        state->timeOut();
        return;
    }
    job->close();
    // The rest is read by whoever has an engine: this thread joins in once it
    // has its own, as a helper does.
    QString failure; // met again, and said, when a strip is read without one
    loadEngine(state, limit, failure, [&job] { return job->stripsToCome(); });
    job->drain();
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

QFuture<Reading> OCRService::readFuture(const QString &filePath) const
{
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    if (info.exists() && info.size() > maxFileSize) {
        Log::info(Log::ocr(), QStringLiteral("skipped size_mb=%1 name=%2").arg(info.size() / 1048576).arg(Log::priv(name)));
        return QtFuture::makeReadyFuture(Reading());
    }

    auto state = std::make_shared<OCRState>(name);
    Log::info(Log::ocr(), QStringLiteral("start name=%1").arg(Log::priv(name)));
    QFuture<Reading> future = state->future();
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

QCoro::Task<Reading> OCRService::read(QString filePath) const
{
    QFuture<Reading> future = readFuture(filePath);
    Reading reading = co_await future;
    co_return reading;
}

QCoro::Task<QString> OCRService::extractText(QString filePath) const
{
    QFuture<Reading> future = readFuture(filePath);
    Reading reading = co_await future;
    co_return reading.text;
}

} // namespace brisolt
