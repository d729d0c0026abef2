#include "analysis/OCRService.h"

#include "analysis/AnalysisPool.h"
#include "analysis/GreyHistogram.h"
#include "analysis/PageBands.h"
#include "analysis/PageInk.h"
#include "analysis/PageLayout.h"
#include "analysis/StopCheck.h"
#include "analysis/TextPrefix.h"
#include "app/Log.h"
#include "platform/HeapRelease.h"
#include "platform/ImageLoader.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <leptonica/allheaders.h>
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

// "1-3,5" for parts 1, 2, 3 and 5.
QString partList(const OCRService::Cut &cut)
{
    QStringList runs;
    for (const auto &[first, last] : cut.readRuns())
        runs << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
    return runs.join(QLatin1Char(','));
}

using Reading = OCRService::Reading;

// One recognition run, shared by its threads, the time-out and the quit.
// Whichever comes first delivers; the others find the run over and do
// nothing. A run cancelled at quit is never delivered: whoever awaits it is
// not resumed into a program on its way out, and nothing half-read is stored.
class OCRState {
public:
    OCRState(QString name, std::chrono::milliseconds limit, OCRService::StripWatch watch, OCRService::LineWatch lineWatch)
        : m_name(std::move(name))
        , m_limit(limit)
        , m_watch(std::move(watch))
        , m_lineWatch(std::move(lineWatch))
    {
        m_start.start();
        m_future.reportStarted();
    }

    QFuture<Reading> future() { return m_future.future(); }
    const QString &name() const { return m_name; }
    qint64 elapsedMs() const { return m_start.elapsed(); }
    const OCRService::StripWatch &watch() const { return m_watch; }
    const OCRService::LineWatch &lineWatch() const { return m_lineWatch; }

    // Delivered, or cancelled at quit. Asked between the rows of a strip's
    // ink by every thread reading the page: no lock.
    bool over() const { return m_over.load(std::memory_order_acquire); }

    void finish(const QString &text) { done(Reading{text, false}); }
    // The picture could not be decoded: no text was looked for.
    void unreadable() { done(Reading{QString(), true}); }
    void tooLarge(QSize seen) { done(Reading{QString(), true, std::nullopt, seen}); }
    // Past the file size read: no text, as for a picture without any.
    void skip()
    {
        if (claim())
            deliver(Reading());
    }

    // A page read in strips keeps the text of the strips read by then: the
    // lines of most of a long page are worth more than none. The reading
    // says which they were, so that nobody takes them for the whole page.
    void timeOut()
    {
        if (!claim())
            return;
        OCRService::Cut cut{m_limit};
        ReadSoFar readSoFar;
        {
            std::lock_guard lock(m_mutex);
            cut.parts = m_strips;
            readSoFar = m_readSoFar;
        }
        const QString text = readSoFar ? readSoFar(cut.read) : QString();
        if (text.isEmpty()) {
            Log::error(
                Log::ocr(),
                QStringLiteral("TIMEOUT name=%1 elapsed=%2s \u2014 keeping file with empty OCR").arg(Log::priv(m_name), seconds(m_start)));
            if (cut.parts > 1)
                Log::info(Log::ocr(),
                          QStringLiteral("timed out with %1 of %2 strips read name=%3")
                              .arg(cut.read.size())
                              .arg(cut.parts)
                              .arg(Log::priv(m_name)));
        } else {
            Log::warning(Log::ocr(),
                         QStringLiteral("TIMEOUT name=%1 elapsed=%2s \u2014 keeping the text of %3 of %4 strips chars=%5 strips_read=%6")
                             .arg(Log::priv(m_name), seconds(m_start))
                             .arg(cut.read.size())
                             .arg(cut.parts)
                             .arg(characterCount(text))
                             .arg(partList(cut)));
        }
        deliver(Reading{text, false, cut});
    }

    void cancel()
    {
        if (!claim())
            return;
        Log::info(Log::ocr(), QStringLiteral("cancelled at quit name=%1 elapsed=%2s").arg(Log::priv(m_name), seconds(m_start)));
    }

    // A page read in strips: how many, and what its strips read so far say
    // (with which of them were read, from 1), for a time-out to keep. Set
    // before the first strip is read.
    using ReadSoFar = std::function<QString(QList<int> &read)>;
    void setStrips(int count, ReadSoFar readSoFar)
    {
        std::lock_guard lock(m_mutex);
        m_strips = count;
        m_readSoFar = std::move(readSoFar);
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

    bool claim() { return !m_over.exchange(true, std::memory_order_acq_rel); }

    void deliver(const Reading &reading)
    {
        m_future.reportResult(reading);
        m_future.reportFinished();
    }

    std::mutex m_mutex;
    std::atomic<bool> m_over = false;
    // Not a QPromise, which finishes its future as cancelled when it goes:
    // that would resume the awaiting coroutine of a run cancelled at quit.
    QFutureInterface<Reading> m_future;
    QElapsedTimer m_start;
    QString m_name;
    std::chrono::milliseconds m_limit;
    OCRService::StripWatch m_watch;
    OCRService::LineWatch m_lineWatch;
    int m_strips = 0; // with m_readSoFar, under m_mutex
    ReadSoFar m_readSoFar;
};

// The runs not yet delivered, so that a quit can stop them, and the one
// thread that times each out at its limit: a pool busy with other files can
// never delay a time-out.
class Runs {
public:
    using Clock = std::chrono::steady_clock;

    static Runs &shared()
    {
        // Never destroyed: its thread is joined by stop(), which the program's
        // end calls, not by a destructor after main().
        static Runs *runs = new Runs;
        return *runs;
    }

    // False once stopped: the run is not to start.
    bool add(const std::shared_ptr<OCRState> &state, Clock::time_point deadline)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return false;
        m_runs.push_back({deadline, state});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { keepTime(); });
        m_changed.notify_all();
        return true;
    }

    bool stopped()
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }

    void expireAll()
    {
        std::lock_guard lock(m_mutex);
        for (Run &run : m_runs)
            run.deadline = Clock::time_point::min();
        m_changed.notify_all();
    }

    void stop()
    {
        std::vector<std::shared_ptr<OCRState>> live;
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            for (const Run &run : m_runs) {
                if (std::shared_ptr<OCRState> state = run.state.lock())
                    live.push_back(std::move(state));
            }
            m_runs.clear();
            m_changed.notify_all();
        }
        for (const std::shared_ptr<OCRState> &state : live)
            state->cancel();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Run {
        Clock::time_point deadline;
        std::weak_ptr<OCRState> state;
    };

    void keepTime()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopped) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            std::vector<std::shared_ptr<OCRState>> due;
            std::erase_if(m_runs, [&](const Run &run) {
                std::shared_ptr<OCRState> state = run.state.lock();
                if (!state || state->over())
                    return true;
                if (run.deadline <= now) {
                    due.push_back(std::move(state));
                    return true;
                }
                next = std::min(next, run.deadline);
                return false;
            });
            if (!due.empty()) {
                lock.unlock();
                for (const std::shared_ptr<OCRState> &state : due)
                    state->timeOut();
                due.clear();
                lock.lock();
                continue;
            }
            if (next == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Run> m_runs;
    bool m_stopped = false;
    std::thread m_thread;
};

// What the engine is handed while it reads a strip. It asks the monitor once
// before each line it recognises (a whole text line is one unit of its
// recognition), never while it finds the lines: the cancel and the deadline
// take effect between two lines, after the one under way.
struct StripMonitor : tesseract::ETEXT_DESC {
    StripMonitor(OCRState &state, int strip)
        : state(state)
        , strip(strip)
    {
        cancel = [](void *self, int) { return static_cast<StripMonitor *>(self)->state.over(); };
        cancel_this = this;
        progress_callback2 = [](tesseract::ETEXT_DESC *self, int, int, int, int) {
            auto &monitor = *static_cast<StripMonitor *>(self);
            if (const OCRService::LineWatch &watch = monitor.state.lineWatch())
                watch(monitor.strip, monitor.line);
            ++monitor.line;
            return true;
        };
    }
    OCRState &state;
    const int strip;
    int line = 0;
};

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
// A page no larger than a 4K screen has few lines to a strip, and its strips
// are read again where their preparation doubts or erased letters; a longer
// page (an article captured whole) spends its limit on its own text.
constexpr qint64 kScreenPixels = 3840LL * 2400;
constexpr int kMinBandHeight = 120;
constexpr int kBandsPerWorker = 2;
// Rows decoded at a time while the strips are cut.
constexpr int kRowsAtATime = 256;
// A page whose lines of text are at most this tall is read at twice its size.
constexpr int kSmallText = 14;
// A screen whose lines are at most this tall (a 1.25x screen's) is read at one
// and a half times: at its own size the engine drops the point of "7.5%" and
// runs "Bill to" together. That costs half as much again, which a page read
// in strips (an article captured whole) cannot spare within its limit.
constexpr int kMiddlingText = 19;
// Ground kept around a block: the engine finds the lines at its edges better.
constexpr int kBlockMargin = 4;
// The size, against the page's own, that a doubted line is read at a second
// time when the first reading of the original was no surer.
constexpr double kOtherSize = 0.75;

int stripCount(QSize page, int workers)
{
    const qint64 pixels = qint64(page.width()) * page.height();
    if (pixels <= kWholePagePixels)
        return 1;
    const qint64 forThreads = workers < 2 ? 1 : qint64(workers) * kBandsPerWorker;
    const qint64 forMemory = (pixels + kWholePagePixels - 1) / kWholePagePixels;
    return int(std::clamp<qint64>(std::max(forThreads, forMemory), 1, std::max(1, page.height() / kMinBandHeight)));
}

enum class BandOutcome { reading, read, timedOut, failed };

bool runIsOver(const std::shared_ptr<OCRState> &state, std::chrono::milliseconds limit)
{
    return state->over() || state->elapsedMs() >= limit.count();
}

// What the strips being read hold at once, across every page. Reading a strip
// holds several planes of its size: its rows, the ink's working planes, and,
// read at twice its size, the scaled strip and the engine's copy of it, at
// the most about 12 bytes a pixel of the strip. Eight threads reading the
// strips of a photo 12,000 wide side by side held 700 MB so. Each strip takes
// its share before it is cut and gives it back once read; one that would take
// the budget past its bound waits until others are read, so that only strips
// that large are read fewer at a time. Waiting is given up once the run is
// over (its limit, a cancel at quit).
class StripMemory {
public:
    static constexpr qint64 kBudget = qint64(320) << 20;
    static constexpr qint64 kBytesPerPixel = 12;

    class Share {
    public:
        Share() = default;
        explicit Share(qint64 bytes)
            : m_bytes(bytes)
        {
        }
        Share(Share &&other) noexcept
            : m_bytes(std::exchange(other.m_bytes, 0))
        {
        }
        Share &operator=(Share &&) = delete;
        ~Share()
        {
            if (m_bytes > 0)
                shared().giveBack(m_bytes);
        }

    private:
        qint64 m_bytes = 0;
    };

    // A share of `bytes` (the whole budget at the most), once it is free;
    // nothing once `over` says the run has ended.
    static std::optional<Share> take(qint64 bytes, const std::function<bool()> &over)
    {
        StripMemory &memory = shared();
        bytes = std::clamp<qint64>(bytes, 0, kBudget);
        std::unique_lock lock(memory.m_mutex);
        while (memory.m_taken + bytes > kBudget) {
            memory.m_changed.wait_for(lock, std::chrono::milliseconds(50));
            if (memory.m_taken + bytes <= kBudget)
                break;
            // Asked without the lock: it may wait for the page's, held while its rows are read.
            lock.unlock();
            const bool ended = over();
            lock.lock();
            if (ended)
                return std::nullopt;
        }
        memory.m_taken += bytes;
        return std::optional<Share>(std::in_place, bytes);
    }

private:
    static StripMemory &shared()
    {
        // Never destroyed: strips may still be read on pool threads as the program ends.
        static StripMemory *memory = new StripMemory;
        return *memory;
    }

    void giveBack(qint64 bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_taken -= bytes;
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_taken = 0;
};

// Engines are loaded one at a time: nothing stops a load once it has begun,
// so a run that times out while its threads wait here leaves one load going
// rather than one on every thread of the pool.
std::timed_mutex &engineLoading()
{
    static std::timed_mutex mutex;
    return mutex;
}

enum class EngineState { ready, notNeeded, timedOut, failed };

// The engines the threads hold now, loaded and not yet let go.
std::atomic<int> &heldEngines()
{
    static std::atomic<int> held{0};
    return held;
}

struct EngineGoes {
    void operator()(tesseract::TessBaseAPI *engine) const
    {
        delete engine;
        --heldEngines();
    }
};

// Loading the recognition data takes a good part of a second: each thread
// keeps its engine for the next strip or file, for as long as it lives.
std::unique_ptr<tesseract::TessBaseAPI, EngineGoes> &threadEngine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI, EngineGoes> engine;
    return engine;
}

// The recognition data as the first engine found it, read once under the
// loading lock: each engine after it is built from these bytes rather than
// from the file, which spares a third of a load's processor time. Nothing
// stops a load once it has begun, so a quit waits for the one under way.
// Kept for the process's life: a few megabytes.
QByteArray &recognitionData()
{
    static auto *data = new QByteArray;
    return *data;
}

void keepRecognitionData(const char *folder)
{
    QFile file(QString::fromLocal8Bit(folder) + QStringLiteral("eng.traineddata"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    if (bytes.size() == file.size())
        recognitionData() = std::move(bytes);
}

// This thread's engine, loaded when it has none. A thread that holds no strip
// yet gives up waiting for its turn once `wanted` says no strip is left for it.
EngineState loadEngine(const std::shared_ptr<OCRState> &state, std::chrono::milliseconds limit, QString &failure,
                       const std::function<bool()> &wanted = {})
{
    keepEngineOnThisThread();
    auto &engine = threadEngine();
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
    const QByteArray &data = recognitionData();
    const int loaded = data.isEmpty()
        ? fresh->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false)
        : fresh->Init(data.constData(), int(data.size()), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false, nullptr);
    if (loaded != 0) {
        failure = QStringLiteral("the English recognition data could not be loaded");
        return EngineState::failed;
    }
    if (data.isEmpty())
        keepRecognitionData(fresh->GetDatapath());
    fresh->SetVariable("debug_file", "/dev/null");
    // Paragraphs are found either from the recognised text, which walks every
    // line from the top of the page again (a cost that grows with the square
    // of the lines on a dense page), or from the layout alone. Only lines are
    // read from the results, so the layout is enough.
    fresh->SetVariable("paragraph_text_based", "0");
    // Looking for tables while finding the lines costs time that grows far
    // faster than the text (20 s of processor time for a 1080p spreadsheet,
    // 90 s for a 1440p one), and nothing stops the engine meanwhile. The page
    // is cut into its blocks before the engine sees it, so that a table's
    // rows come whole without it.
    fresh->SetVariable("textord_tabfind_find_tables", "0");
    // Every block it is given is dark on white: trying each doubtful word
    // light on dark as well would only cost time.
    fresh->SetVariable("tessedit_do_invert", "0");
    engine.reset(fresh.release());
    ++heldEngines();
    return EngineState::ready;
}

// A word outside the lines that are text beyond doubt (an icon, a shape
// that looks like a letter) is kept only when the engine is this sure of it;
// one inside them, unless the engine is as unsure as it is of noise.
constexpr float kLeastDoubtfulConfidence = 65;
constexpr float kLeastConfidence = 40;
// The engine is unsure of a path or a line of code for its punctuation, not
// for its letters: such a word is kept as a word of sure text is, and on a
// line of sure text whatever the engine's doubt.
constexpr float kLeastCodeConfidence = 10;
// A word of sure text the engine doubts for where it put a space, not for
// its letters: each of them read at least this surely.
constexpr float kLeastLetterConfidence = 85;

// A path, an address or a piece of code (`/dev/nvme0n1p2`,
// `csv.DictReader(handle)`): letters and digits joined by the marks of names,
// most of it letters and digits.
bool looksLikeCode(QString word)
{
    static const QString joints = QStringLiteral("/._-()[]{}<>=:;@$~#%+*&,\"'");
    // A word with a stop or a comma after it is a word of a sentence.
    while (word.size() > 1 && QStringLiteral(".,;:").contains(word.back()))
        word.chop(1);
    int letters = 0, marks = 0;
    for (const QChar c : word) {
        if (c.isLetterOrNumber())
            ++letters;
        else if (joints.contains(c))
            ++marks;
        else
            return false;
    }
    return letters >= 3 && marks >= 1 && letters * 2 >= int(word.size());
}

// A word of a line as the engine read it, where it lies on the prepared
// page, and whether it is kept as it stands.
struct ReadWord {
    QString text;
    QRect box;
    float confidence = 0;
    bool kept = false;
    // Left out though it lies on a line of sure text: the preparation may
    // have changed its letters (a field's edge fused to its first letter, a
    // focus ring around it).
    bool doubted = false;
    // Letters or digits on a line of sure text, read as surely as a word
    // anywhere is kept.
    bool sureWord = false;
    // Where the middles of its first and last letters lie across the
    // engine's picture.
    double firstMiddle = 0;
    double lastMiddle = 0;
    // How sure the engine is of the least sure of its letters.
    float letterConfidence = 100;
};

// The least confidence a word is kept at: a word inside the lines that are
// text beyond doubt, or a path or piece of code, needs less.
float leastConfidence(const QString &text, bool sure)
{
    const bool code = looksLikeCode(text);
    return sure ? (code ? kLeastCodeConfidence : kLeastConfidence) : (code ? kLeastConfidence : kLeastDoubtfulConfidence);
}

// Whether the ink under `box` of the prepared page is a lone mark as wide as
// it is tall and the same on its left as on its right: a stop, as a bitmap
// terminal font draws it (a small cross reaching below the line), which the
// engine reads as a comma. A comma's tail turns to one side.
bool evenStop(const QImage &flat, const QRect &box)
{
    const QRect around = box.adjusted(-2, -2, 2, 2) & flat.rect();
    const int w = around.width(), h = around.height();
    if (w < 3 || h < 3 || w > 64 || h > 64 || w > 4 * h || h > 4 * w)
        return false;
    std::vector<uchar> ink(size_t(w * h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *s = flat.constScanLine(around.top() + y) + around.left();
        for (int x = 0; x < w; ++x)
            ink[size_t(y * w + x)] = s[x] < PageLayout::inkBelow;
    }
    // A few dozen pixels of a line already read: finished whatever the run's limit.
    const StopCheck never([] { return false; });
    const PageLayout::Parts parts = PageLayout::connectedParts(ink, w, h);
    if (parts.sizes.empty())
        return false;
    // The largest piece of ink there.
    const auto largest = int32_t(std::max_element(parts.sizes.cbegin(), parts.sizes.cend()) - parts.sizes.cbegin());
    const PageLayout::Box &mark = parts.boxes[size_t(largest)];
    // Cut off by the crop: part of something larger than a stop.
    if (mark.left == 0 || mark.top == 0 || mark.right == w - 1 || mark.bottom == h - 1)
        return false;
    if (mark.width() < 3 || mark.height() > mark.width() + 1)
        return false;
    for (int y = mark.top; y <= mark.bottom; ++y) {
        for (int x = mark.left; x <= mark.right; ++x) {
            if ((parts.label[size_t(y * w + x)] == largest) != (parts.label[size_t(y * w + mark.left + mark.right - x)] == largest))
                return false;
        }
    }
    return true;
}

// Whether the ink in `cell` of the prepared page, a monospaced line's
// cell, is an underscore: a stroke across most of it, in the lower part of
// the line and ending within a little of the cell (an underline runs on
// under the letters beside it), with nothing above.
bool underscoreIn(const QImage &flat, const QRect &cell)
{
    const QRect inside = cell & flat.rect();
    if (inside.width() < 3 || inside.height() < 6 || inside != cell)
        return false;
    const int reach = std::max(1, inside.width() / 4);
    bool stroke = false;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar *row = flat.constScanLine(y);
        int run = 0, longest = 0, ink = 0;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const bool dark = row[x] < PageLayout::inkBelow;
            ink += dark;
            run = dark ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (ink == 0)
            continue;
        if ((y - inside.top()) * 5 < inside.height() * 3)
            return false;
        if (longest * 5 < inside.width() * 3)
            continue;
        // How far the stroke runs on past the cell either side.
        int left = inside.left(), right = inside.right();
        while (left > 0 && left > inside.left() - reach - 1 && row[left - 1] < PageLayout::inkBelow)
            --left;
        while (right + 1 < flat.width() && right < inside.right() + reach + 1 && row[right + 1] < PageLayout::inkBelow)
            ++right;
        if (inside.left() - left > reach || right - inside.right() > reach)
            return false;
        stroke = true;
    }
    return stroke;
}

// On a line of a monospaced font (a terminal's, a page's code) every
// letter stands in a cell of the same width, and a space is a cell left
// empty. The engine puts a space beside a narrow mark alone in its cell
// ("tar .gz", "onboarding. json", "DictReader(handle) )"): two words that
// stand in neighbouring cells there are one. `steps` are the distances
// between the middles of neighbouring letters within the line's words,
// most of them the same in such a font; fewer than eight tell nothing.
void joinNeighbouringCells(QList<ReadWord> &read, std::vector<double> steps, const QImage &flat, double scale)
{
    constexpr size_t kFewestSteps = 8;
    if (steps.size() < kFewestSteps)
        return;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double cell = steps[steps.size() / 2];
    const auto even = std::count_if(steps.cbegin(), steps.cend(), [&](double step) { return std::abs(step - cell) <= cell * 0.15; });
    if (cell <= 0 || size_t(even) * 5 < steps.size() * 4)
        return;
    // How many cells apart the letters either side of the space after
    // `i` stand, and whether they are letters or digits both. Only a space
    // beside a mark is joined: the middles the engine gives its letters are
    // too evenly spread to tell a proportional font's narrow space between
    // two words ("Forgot your", 1.27 cells apart) from none.
    const auto apart = [&](qsizetype i) { return (read[i + 1].firstMiddle - read[i].lastMiddle) / cell; };
    const auto betweenLetters = [&](qsizetype i) {
        return !read[i].text.isEmpty() && read[i].text.back().isLetterOrNumber() && !read[i + 1].text.isEmpty()
            && read[i + 1].text.front().isLetterOrNumber();
    };
    // A word of sure text the engine doubts only for where it put a space
    // ("rows" and "_report.py" at 0, each letter at 96 or more) is as sure
    // as its letters once the space goes.
    const auto firm = [](const ReadWord &w) { return w.kept || (w.doubted && w.letterConfidence >= kLeastLetterConfidence); };
    for (qsizetype i = 0; i + 1 < read.size();) {
        ReadWord &word = read[i];
        const ReadWord &next = read[i + 1];
        const bool sure = firm(word) && firm(next);
        // The one cell between them holds a stroke along its foot, which
        // the engine took for a space ("config item").
        const bool underscore = sure && std::abs(apart(i) - 2) <= 0.25
            && underscoreIn(flat,
                            QRect(QPoint(int((word.lastMiddle + cell / 2) / scale), std::min(word.box.top(), next.box.top())),
                                  QPoint(int((next.firstMiddle - cell / 2) / scale), std::max(word.box.bottom(), next.box.bottom()))));
        if (underscore)
            word.text += QLatin1Char('_');
        if (underscore || (sure && !betweenLetters(i) && apart(i) <= 1.3)) {
            word.text += next.text;
            word.kept = true;
            word.doubted = false;
            word.box |= next.box;
            word.confidence = std::min(word.confidence, next.confidence);
            word.sureWord = word.sureWord && next.sureWord;
            word.lastMiddle = next.lastMiddle;
            read.removeAt(i + 1);
        } else {
            ++i;
        }
    }
}

// The words of the line under `line`, as the engine read them; those it is
// unsure of in doubtful places not kept.
QList<ReadWord> wordsOfLine(const tesseract::LTRResultIterator &line, const QList<QRect> &certain, const QImage &flat, double scale)
{
    QList<ReadWord> read;
    std::vector<double> steps;
    tesseract::LTRResultIterator words = line;
    do {
        std::unique_ptr<char[]> word(words.GetUTF8Text(tesseract::RIL_WORD));
        if (!word)
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        words.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
        const QRect box(QPoint(qRound(left / scale), qRound(top / scale)), QPoint(qRound(right / scale), qRound(bottom / scale)));
        const bool sure = std::any_of(certain.cbegin(), certain.cend(), [&](const QRect &r) { return r.contains(box.center()); });
        ReadWord w{QString::fromUtf8(word.get()).trimmed(), box, words.Confidence(tesseract::RIL_WORD)};
        if (w.text.isEmpty())
            continue;
        tesseract::LTRResultIterator symbol = words;
        bool first = true, lastWasLetter = false;
        qsizetype commasFrom = 0;
        do {
            // A comma whose ink is a stop is made one; which comma of the
            // word's text this is, counted as they come.
            std::unique_ptr<char[]> glyph(symbol.GetUTF8Text(tesseract::RIL_SYMBOL));
            const qsizetype comma = glyph && qstrcmp(glyph.get(), ",") == 0 ? w.text.indexOf(QLatin1Char(','), commasFrom) : -1;
            commasFrom = comma >= 0 ? comma + 1 : commasFrom;
            int sl = 0, st = 0, sr = 0, sb = 0;
            if (!symbol.BoundingBox(tesseract::RIL_SYMBOL, &sl, &st, &sr, &sb))
                continue;
            if (comma >= 0
                && evenStop(flat, QRect(QPoint(int(sl / scale), int(st / scale)), QPoint(int((sr - 1) / scale), int((sb - 1) / scale)))))
                w.text[comma] = QLatin1Char('.');
            const bool letter = glyph && std::isalpha(static_cast<unsigned char>(glyph[0])) && glyph[1] == 0;
            const double middle = (sl + sr) / 2.0;
            w.letterConfidence = std::min(w.letterConfidence, symbol.Confidence(tesseract::RIL_SYMBOL));
            if (first)
                w.firstMiddle = middle;
            else if (letter && lastWasLetter)
                steps.push_back(middle - w.lastMiddle);
            w.lastMiddle = middle;
            lastWasLetter = letter;
            first = false;
        } while (!symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) && symbol.Next(tesseract::RIL_SYMBOL));
        w.kept = words.Confidence(tesseract::RIL_WORD) >= leastConfidence(w.text, sure);
        w.doubted = !w.kept && sure;
        w.sureWord = sure && words.Confidence(tesseract::RIL_WORD) >= kLeastDoubtfulConfidence
            && std::count_if(w.text.cbegin(), w.text.cend(), [](QChar c) { return c.isLetterOrNumber(); }) >= 2;
        read.append(std::move(w));
    } while (!words.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) && words.Next(tesseract::RIL_WORD));
    joinNeighbouringCells(read, std::move(steps), flat, scale);
    return read;
}

// How much surely read text some words hold: their letters and digits,
// each as sure as the engine is of its word. A reading that lost a letter
// to the preparation, or took a field's edge for one, holds less.
double sureLetters(const QString &text, float confidence)
{
    return double(std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); })) * confidence / 100;
}

// The words read again from the original picture, and how much sure text
// they hold.
struct Reread {
    QStringList words;
    double letters = 0;
};

// How many pixels of a grey picture have each grey.
// Whether the ink of `crop` is lighter than its ground, from the crop alone:
// its commonest grey is the ground, what stands well off it the ink.
bool lightInk(const QImage &crop)
{
    const GreyHistogram histogram = greyHistogram(crop);
    const int ground = commonestGrey(histogram, 0).first;
    qint64 lighter = 0, darker = 0;
    for (int v = 0; v < 256; ++v) {
        if (v >= ground + 24)
            lighter += histogram[size_t(v)];
        else if (v <= ground - 24)
            darker += histogram[size_t(v)];
    }
    return lighter > darker;
}

// `span` less the sides of a field or a cell at its ends, found within
// `reach` of them: columns that stand off the ground unbroken for most of
// `tall` rows, as no letter of a line shorter than that does. The engine reads
// them as letters ("|", "l", "[") or lets them spoil the letter beside them.
QRect withoutFrameSides(const QImage &source, QRect span, int tall, int reach)
{
    const QImage crop = source.copy(span).convertToFormat(QImage::Format_Grayscale8);
    const int ground = commonestGrey(greyHistogram(crop), 0).first;
    // A run unbroken down the column: a letter inside a field stands clear
    // of its top and bottom edges.
    const auto side = [&](int x) {
        int run = 0, longest = 0;
        for (int y = 0; y < crop.height(); ++y) {
            run = std::abs(crop.constScanLine(y)[x] - ground) >= 24 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest * 10 >= tall * 8;
    };
    int left = 0, right = crop.width() - 1;
    for (int x = std::min(reach, crop.width() / 3); x >= 0; --x) {
        if (side(x)) {
            left = x + 1;
            break;
        }
    }
    for (int x = std::max(crop.width() - 1 - reach, 2 * crop.width() / 3); x < crop.width(); ++x) {
        if (side(x)) {
            right = x - 1;
            break;
        }
    }
    return right - left >= 3 ? QRect(span.left() + left, span.top(), right - left + 1, span.height()) : span;
}

// `crop` with the top and bottom of a frame around its letters (a table
// heading's bevel, which a letter reaching down touches) made its ground:
// rows that stand off the ground across nearly all of it, as no row of
// letters does. Read with them, "Qty" comes back "QO".
void withoutFrameRows(QImage &crop)
{
    const int ground = commonestGrey(greyHistogram(crop), 0).first;
    for (int y = 0; y < crop.height(); ++y) {
        uchar *row = crop.scanLine(y);
        const int off = int(std::count_if(row, row + crop.width(), [&](uchar v) { return std::abs(v - ground) >= 24; }));
        if (off * 10 >= crop.width() * 9)
            std::fill(row, row + crop.width(), uchar(ground));
    }
}

// Reads `span` of the strip as it was before its preparation (made dark on
// light where its ink is lighter than its ground), as one line: the words
// the engine is sure of there, as on a line of sure text or, where `sure`
// is false, as anywhere else; less the sides of a frame at least `sides`
// rows tall at its ends. Leaves the engine on that small picture.
Reread readOriginal(tesseract::TessBaseAPI &api, StripMonitor &monitor, const QImage &source, const QImage &flat, QRect span, double scale,
                    bool sure = true, int sides = 0)
{
    span &= source.rect();
    if (span.width() < 4 || span.height() < 4)
        return {};
    if (sides > 0)
        span = withoutFrameSides(source, span, sides, 2 * kBlockMargin + 2);
    QImage crop = source.copy(span).convertToFormat(QImage::Format_Grayscale8);
    if (sides > 0)
        withoutFrameRows(crop);
    // Ink is what the preparation kept dark; the rest is ground.
    qint64 inkSum = 0, groundSum = 0, inkCount = 0, groundCount = 0;
    for (int y = 0; y < span.height(); ++y) {
        const uchar *s = crop.constScanLine(y);
        const uchar *f = flat.constScanLine(span.top() + y) + span.left();
        for (int x = 0; x < span.width(); ++x) {
            if (f[x] < PageLayout::inkBelow) {
                inkSum += s[x];
                ++inkCount;
            } else {
                groundSum += s[x];
                ++groundCount;
            }
        }
    }
    // Where the preparation kept nothing (it took the letters with a
    // frame), the crop tells which is which.
    if (inkCount == 0 || groundCount == 0 ? lightInk(crop) : inkSum * groundCount > groundSum * inkCount)
        crop.invertPixels();
    if (scale != 1)
        crop = crop.scaled((QSizeF(crop.size()) * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    api.SetImage(crop.constBits(), crop.width(), crop.height(), 1, static_cast<int>(crop.bytesPerLine()));
    api.SetSourceResolution(96);
    if (api.Recognize(&monitor) != 0 || monitor.deadline_exceeded())
        return {};
    Reread kept;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return {};
    do {
        std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
        const QString text = word ? QString::fromUtf8(word.get()).trimmed() : QString();
        const float confidence = it->Confidence(tesseract::RIL_WORD);
        if (!text.isEmpty() && confidence >= leastConfidence(text, sure)) {
            kept.words << text;
            kept.letters += sureLetters(text, confidence);
        }
    } while (it->Next(tesseract::RIL_WORD));
    return kept;
}

// A line's words as kept, each run of doubted words given the reading of
// the original picture under it instead, where that is sure: what the
// preparation changed of a word is then not lost.
QString keptWords(const QList<ReadWord> &words, const std::function<Reread(QRect)> &original)
{
    QStringList kept;
    for (qsizetype i = 0; i < words.size();) {
        if (!words[i].doubted) {
            if (words[i].kept)
                kept << words[i].text;
            ++i;
            continue;
        }
        QRect span = words[i].box;
        while (++i < words.size() && words[i].doubted)
            span |= words[i].box;
        kept += original(span).words;
    }
    return kept.join(QLatin1Char(' '));
}

// Whether a letter-sized piece the preparation took out with a frame stands
// on the line in `line`: level with it, and touching or inside it.
bool onLine(const QRect &piece, const QRect &line)
{
    const int overlap = std::min(piece.bottom(), line.bottom()) - std::max(piece.top(), line.top()) + 1;
    // A piece fused to a value's first letter touches the rest of the
    // value; the label before the field stands further off.
    const int gap = std::max(3, line.height() / 2);
    return overlap * 10 >= std::min(piece.height(), line.height()) * 6 && piece.height() * 2 <= line.height() * 5
        && piece.left() <= line.right() + gap && piece.right() >= line.left() - gap;
}

// The pieces taken out with frames that stand on no line read, in lines of
// their own (a row of headings each touching its cell's bevel): each level
// with the others and no further from its neighbour than it is tall.
QList<QRect> piecesInLines(QList<QRect> pieces)
{
    std::sort(pieces.begin(), pieces.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    QList<QRect> lines;
    for (const QRect &piece : pieces) {
        const auto joined = std::find_if(lines.begin(), lines.end(), [&](const QRect &line) {
            const int overlap = std::min(piece.bottom(), line.bottom()) - std::max(piece.top(), line.top()) + 1;
            return overlap * 10 >= std::min(piece.height(), line.height()) * 6 && piece.left() - line.right() <= 2 * piece.height();
        });
        if (joined != lines.end())
            *joined |= piece;
        else
            lines.append(piece);
    }
    return lines;
}

// A reading of nothing but marks and short scraps ("2 i . ' . > one") on a
// picture with no line of sure text is what the engine makes of shapes: a
// photograph's leaves, a wallpaper's streaks. Some word of four letters or
// digits, or words of three that are not lost among the marks and scraps
// ("Go to bed now"), is what text there is gives at the least. Among a dozen
// scraps of leaves, two of three letters ("< ( es y abe < Faw wt 2 ~") are
// more of the same.
bool onlyScraps(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    int threes = 0, tokens = 0;
    for (const QString &token : text.split(space, Qt::SkipEmptyParts)) {
        const auto letters = std::count_if(token.cbegin(), token.cend(), [](QChar c) { return c.isLetterOrNumber(); });
        if (letters >= 4)
            return false;
        threes += letters == 3;
        ++tokens;
    }
    return threes < 2 || threes * 2 < tokens;
}

// The engine's own picture (a Pix, which it copies) of a strip, scaled as Qt
// scales smoothly. Made straight into it, so that a strip read at twice its
// size is held twice at once (this and the engine's copy), not three times.
// Qt turns a grey picture of a megapixel or more into 32 bits a pixel and
// back to scale it (for a strip 12,000 wide read at twice its size, 100 MB
// for a moment), so such a strip is scaled a band of rows at a time, each
// with a row of its neighbours above and below, which come out the same as
// from the whole: Qt's smooth scaler takes each row from the two nearest.
// Nothing when there is not the memory for it.
Pix *engineImage(const QImage &grey, double scale)
{
    const QSize size = scale == 1 ? grey.size() : (QSizeF(grey.size()) * scale).toSize();
    Pix *pix = pixCreate(size.width(), size.height(), 8);
    if (!pix)
        return nullptr;
    l_uint32 *const data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    const auto put = [&](int y, const uchar *row) { std::memcpy(data + qsizetype(y) * wpl, row, size_t(size.width())); };
    constexpr qint64 kScaledWhole = qint64(1) << 20; // below it, Qt scales another way
    const int w = grey.width(), h = grey.height();
    if (scale == 2 && qint64(w) * h >= kScaledWhole) {
        constexpr int kBandRows = 64;
        for (int top = 0; top < h; top += kBandRows) {
            const int rows = std::min(kBandRows, h - top);
            const int from = std::max(0, top - 1), to = std::min(h, top + rows + 1);
            const QImage band = grey.copy(0, from, w, to - from)
                                    .convertToFormat(QImage::Format_RGB32)
                                    .scaled(2 * w, 2 * (to - from), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_Grayscale8);
            if (band.isNull()) {
                pixDestroy(&pix);
                return nullptr;
            }
            for (int y = 0; y < 2 * rows; ++y)
                put(2 * top + y, band.constScanLine(2 * (top - from) + y));
        }
    } else {
        const QImage scaled = scale == 1 ? grey : grey.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.size() != size) {
            pixDestroy(&pix);
            return nullptr;
        }
        for (int y = 0; y < size.height(); ++y)
            put(y, scaled.constScanLine(y));
    }
    // A Pix keeps each four bytes of a row as one word, most significant first.
    pixEndianByteSwap(pix);
    return pix;
}

// Reads one strip (the index-th of its page, or the whole page) with this
// thread's engine. Stops at the run's deadline or once the run is over
// otherwise (delivered by someone else, or cancelled), after the line under
// way.
BandOutcome readBand(const std::shared_ptr<OCRState> &state, const PageStrip &strip, int index, bool wholePage, bool readAgain,
                     std::chrono::milliseconds limit, QStringList &lines, bool &sureText, QString &failure)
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
    // The engine reads best what is dark on white with nothing but text in
    // each block it is given; a screenshot is light and dark panels side by
    // side, in tables and columns. Each part of the page is made dark on
    // white, and the page cut into its blocks, here.
    const PageLayout::Ink ink = PageLayout::ink(strip.rows);
    const QImage &flat = ink.image;
    // Shapes in a row (icons, leaves) can stand on one line as letters do:
    // on a picture of many shapes no line is text beyond doubt, and
    // elsewhere only one the engine reads surely.
    sureText = false;
    const PageLayout::Blocks layout = PageLayout::blocks(flat);
    // Nothing laid out as text (a photo's strip, noise): nothing to scale or
    // hand to the engine.
    if (layout.blocks.isEmpty())
        return BandOutcome::read;
    // The engine misreads small text (the dashes of "-rw-r--r--", the cells
    // of a dense table) far less at a larger size.
    const double scale = layout.textHeight <= kSmallText ? 2 : wholePage && layout.textHeight <= kMiddlingText ? 1.5 : 1;
    Pix *pixels = engineImage(flat, scale);
    if (!pixels) {
        failure = QStringLiteral("out of memory");
        return BandOutcome::failed;
    }
    const QRect pixelsRect(0, 0, int(pixGetWidth(pixels)), int(pixGetHeight(pixels)));
    // Doubted words, and lines whose letters the preparation took out with a
    // frame, are read again from the original; then the prepared page goes
    // back, so it is kept until the strip is read. Not on a page larger than
    // a screen: its limit is spent on the page's own text (a long article
    // captured whole), and a second reading would cut it short; the engine
    // reads its own copy of such a strip, held once.
    struct PixAfter {
        Pix *pix;
        ~PixAfter() { pixDestroy(&pix); }
    } kept{pixels};
    const auto setPage = [&] {
        api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        api.SetImage(kept.pix);
        api.SetSourceResolution(96);
    };
    setPage();
    if (!readAgain)
        pixDestroy(&kept.pix);
    // The pieces the preparation took out with frames, once a line read
    // stands over them, or once read on their own.
    std::vector<bool> erasedSeen(size_t(ink.erased.size()), false);

    StripMonitor monitor(*state, index);
    // The lines of the columns of one table, put back together once its last
    // column is read.
    QList<PageLayout::Line> table;
    int tableRow = -1;
    const auto endTable = [&] {
        lines += PageLayout::acrossRows(std::move(table));
        table.clear();
    };
    for (const PageLayout::Block &block : layout.blocks) {
        if (block.row != tableRow)
            endTable();
        tableRow = block.row;
        const QRect padded = block.rect.adjusted(-kBlockMargin, -kBlockMargin, kBlockMargin, kBlockMargin).intersected(flat.rect());
        const QRect at = QRectF(QPointF(padded.topLeft()) * scale, QSizeF(padded.size()) * scale).toAlignedRect() & pixelsRect;
        api.SetRectangle(at.x(), at.y(), at.width(), at.height());
        const qint64 remaining = limit.count() - state->elapsedMs();
        if (remaining <= 0 || state->over())
            return BandOutcome::timedOut;
        monitor.set_deadline_msecs(static_cast<int32_t>(std::min<qint64>(remaining, INT32_MAX)));
        const int status = api.Recognize(&monitor);
        // The engine stops on its own deadline or once the run is over otherwise
        // (through the monitor's cancel); what it read until then is not the page's text.
        if (monitor.deadline_exceeded() || state->over())
            return BandOutcome::timedOut;
        if (status != 0) {
            failure = QStringLiteral("recognition failed");
            return BandOutcome::failed;
        }

        // The lines are walked left to right in the order they are stored, which
        // for English is the reading order. The iterator's reading-order calls
        // walk every line's text from the top of the strip again, a cost that
        // grows with the square of the lines in a strip.
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it)
            continue;
        QList<std::pair<QRect, QList<ReadWord>>> read;
        bool doubts = false, resetPage = false, lineFound = false;
        // Takes the line under `line` into `read`, unless its strip is
        // another's; false where the engine found no line there.
        const auto takeLine = [&](const tesseract::ResultIterator &line) {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!line.BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                return false;
            const QRect box(QPoint(qRound(left / scale), qRound(top / scale)), QPoint(qRound(right / scale), qRound(bottom / scale)));
            // A line on an overlapping cut is read by both strips; the one
            // that owns its centre keeps it.
            if (!band.owns(band.top + box.top(), band.top + box.bottom()))
                return true;
            read.append({box, wordsOfLine(line, ink.certain, flat, scale)});
            const QList<ReadWord> &words = read.last().second;
            sureText = sureText || (!ink.shapes && std::any_of(words.cbegin(), words.cend(), [](const ReadWord &w) { return w.sureWord; }));
            doubts = doubts || std::any_of(words.cbegin(), words.cend(), [](const ReadWord &w) { return w.doubted; });
            return true;
        };
        do
            lineFound = takeLine(*it) || lineFound;
        while (it->PageIterator::Next(tesseract::RIL_TEXTLINE));
        it.reset();
        // A block of one line the preparation holds as sure text (a bold
        // heading alone in its cell) can come back empty from the engine's
        // own line finding, which then takes it for a picture: it is read
        // again as the single line it is. Lines found but owned by the strip
        // beside are not a block come back empty.
        if (!lineFound && readAgain
            && std::any_of(ink.certain.cbegin(), ink.certain.cend(), [&](const QRect &c) { return c.contains(block.rect.center()); })) {
            api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            api.SetRectangle(at.x(), at.y(), at.width(), at.height());
            const int again = api.Recognize(&monitor);
            api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            if (monitor.deadline_exceeded() || state->over())
                return BandOutcome::timedOut;
            std::unique_ptr<tesseract::ResultIterator> line(again == 0 ? api.GetIterator() : nullptr);
            if (line)
                takeLine(*line);
        }
        for (const auto &[box, words] : read) {
            QString line = keptWords(words, [&, &box = box](QRect span) -> Reread {
                if (!readAgain)
                    return {};
                // The whole height of the line, and a little ground around.
                span.setTop(box.top());
                span.setBottom(box.bottom());
                const QRect around = span.adjusted(-kBlockMargin, -kBlockMargin, kBlockMargin, kBlockMargin);
                const Reread again = readOriginal(api, monitor, strip.rows, flat, around, scale);
                // How sure the engine is of a word swings with the size it
                // is read at ("444 KB" in a table's cell: 25 at twice its
                // size, near 90 a little smaller or larger). Where neither
                // reading was sure, a line of the usual height is read once
                // more a size smaller.
                if (!again.words.isEmpty() || span.height() > 2 * layout.textHeight || monitor.deadline_exceeded() || state->over())
                    return again;
                return readOriginal(api, monitor, strip.rows, flat, around, scale * kOtherSize);
            });
            // Letters the preparation took out with a frame (a first letter
            // fused to a field's edge) leave the line short of them: the
            // line is read again from the original, with them, and the
            // reading that holds the more sure text kept.
            QRect span = box;
            for (qsizetype e = 0; e < ink.erased.size(); ++e) {
                const QRect &piece = ink.erased[e];
                if (onLine(piece, box)) {
                    span |= piece;
                    erasedSeen[size_t(e)] = true;
                }
            }
            if (readAgain && span != box) {
                const Reread again =
                    readOriginal(api, monitor, strip.rows, flat, span.adjusted(-kBlockMargin, -kBlockMargin, kBlockMargin, kBlockMargin),
                                 scale, true, span.height());
                double prepared = 0;
                for (const ReadWord &w : words)
                    prepared += w.kept ? sureLetters(w.text, w.confidence) : 0;
                if (again.letters > prepared)
                    line = again.words.join(QLatin1Char(' '));
                resetPage = true;
            }
            if (monitor.deadline_exceeded() || state->over())
                return BandOutcome::timedOut;
            if (line.isEmpty())
                continue;
            if (block.row < 0)
                lines.append(line);
            else
                table.append({line, box});
        }
        if ((doubts || resetPage) && readAgain)
            setPage();
    }
    endTable();
    // Pieces taken out with frames on no line read: a whole row of headings
    // touching their cells' bevels. Read where they stand near sure text of
    // their size, as words outside sure text are.
    if (readAgain && !ink.shapes) {
        QList<QRect> alone;
        for (qsizetype e = 0; e < ink.erased.size(); ++e) {
            const QRect &piece = ink.erased[e];
            if (!erasedSeen[size_t(e)] && band.owns(band.top + piece.top(), band.top + piece.bottom()))
                alone.append(piece);
        }
        QList<PageLayout::Line> found;
        constexpr qsizetype kMostAlone = 32;
        for (const QRect &piece : piecesInLines(alone).mid(0, kMostAlone)) {
            const QRect near = piece.adjusted(-4 * piece.height(), -4 * piece.height(), 4 * piece.height(), 4 * piece.height());
            if (std::none_of(ink.certain.cbegin(), ink.certain.cend(), [&](const QRect &c) {
                    return c.intersects(near) && c.height() * 3 >= piece.height() && piece.height() <= c.height() * 3;
                }))
                continue;
            const Reread again =
                readOriginal(api, monitor, strip.rows, flat, piece.adjusted(-kBlockMargin, -kBlockMargin, kBlockMargin, kBlockMargin),
                             scale, false, piece.height());
            if (monitor.deadline_exceeded() || state->over())
                return BandOutcome::timedOut;
            if (!again.words.isEmpty())
                found.append({again.words.join(QLatin1Char(' ')), piece});
        }
        lines += PageLayout::acrossRows(std::move(found));
    }
    return BandOutcome::read;
}

// The threads at work for recognition runs, each counted for as long as it
// runs a task of theirs: at quit, what is left of such a task once its run is
// cancelled delivers nothing.
std::atomic<int> &workingThreads()
{
    static std::atomic<int> working{0};
    return working;
}

struct AtWork {
    AtWork() { ++workingThreads(); }
    ~AtWork()
    {
        // Once the runs are stopped at quit this thread reads nothing more:
        // its engine goes now, beside the other threads' and the windows',
        // rather than as the pool is joined, one thread after another.
        if (Runs::shared().stopped())
            threadEngine().reset();
        --workingThreads();
    }
    AtWork(const AtWork &) = delete;
    AtWork &operator=(const AtWork &) = delete;
};

// Pages asked for whose run has not begun: waiting for a thread of the
// pool, all of them busy with other pages.
std::atomic<int> &pagesWaiting()
{
    static std::atomic<int> waiting{0};
    return waiting;
}

// A page counted among those waiting from when it is asked for until its run
// begins, or is dropped from the pool's queue unrun.
class WaitingPage {
public:
    WaitingPage() { ++pagesWaiting(); }
    ~WaitingPage() { begun(); }
    WaitingPage(const WaitingPage &) = delete;
    WaitingPage &operator=(const WaitingPage &) = delete;
    void begun()
    {
        if (!m_begun.exchange(true))
            --pagesWaiting();
    }

private:
    std::atomic<bool> m_begun{false};
};

// The strips of one page, cut as they are wanted: a thread with an engine
// cuts the next strip and reads it at once, so every thread the page gets
// reads from its first strip on, and the page is held in memory only as far
// as the strips under way. While other pages wait for a thread, one whose
// reader holds little between strips gives its thread up after each strip
// and goes back into the pool's queue behind them: a burst of large pages
// has each page begun before any is read further, rather than the first
// few read whole and the rest, cut at their limit, read not at all.
class PageJob : public std::enable_shared_from_this<PageJob> {
public:
    PageJob(std::shared_ptr<OCRState> state, std::unique_ptr<ImageRows> image, int count, std::chrono::milliseconds limit,
            QThreadPool *pool)
        : m_state(std::move(state))
        , m_image(std::move(image))
        , m_count(count)
        , m_limit(limit)
        , m_pool(pool)
        , m_cutter(m_image->size(), count)
        , m_stripBytes(stripBytes(m_image->size(), count))
        , m_screen(count == 1 || qint64(m_image->size().width()) * m_image->size().height() <= kScreenPixels)
    {
    }

    // The thread that started the run: its part, with helpers from the pool
    // (one for each other thread it has, no more than there are strips).
    // Helpers start on the threads free now, the others as soon as one comes
    // free, such as one that was labelling this file's scenes. This thread
    // cuts and reads whatever they do not, so the page never waits for a
    // busy pool; a helper that starts after the page is over leaves at once.
    // The last thread to leave the page delivers what it read.
    void read()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_working;
        }
        for (int helpers = std::min(m_count, m_pool->maxThreadCount()) - 1; helpers > 0; --helpers) {
            const auto help = [job = shared_from_this()] {
                const AtWork atWork;
                job->help(false);
            };
            if (!m_pool->tryStart(help))
                m_pool->start(help);
        }
        work();
    }

    // The lines of the strips read whole so far, in page order, while others
    // may still be read; and which strips those were (from 1).
    QString textSoFar(QList<int> &read)
    {
        std::lock_guard lock(m_mutex);
        QStringList lines;
        read.clear();
        for (size_t i = 0; i < m_outcomes.size(); ++i) {
            if (m_outcomes[i] == BandOutcome::read) {
                lines += m_lines[i];
                read.append(int(i) + 1);
            }
        }
        return lines.join(QLatin1Char('\n'));
    }

private:
    void help(bool resumed)
    {
        {
            std::lock_guard lock(m_mutex);
            if (resumed)
                --m_resuming;
            if (m_delivered || (!resumed && (m_stopped || m_cutter.finished())))
                return;
            ++m_working;
        }
        work();
    }

    // Loads this thread's engine, unless the strips are all taken first,
    // then cuts and reads strips until none is left, the run is over, or
    // this thread gives way to a page waiting for one; then leaves.
    void work()
    {
        QString failure;
        const EngineState engine = loadEngine(m_state, m_limit, failure, [this] { return stripsLeft(); });
        bool givingWay = false;
        if (engine == EngineState::ready) {
            while (readNext()) {
                if (pagesWaiting() > 0 && m_image->holdsLittle()) {
                    givingWay = true;
                    break;
                }
            }
        }
        leave(engine, failure, givingWay);
    }

    void leave(EngineState engine, const QString &failure, bool givingWay)
    {
        std::unique_lock lock(m_mutex);
        --m_working;
        if (engine == EngineState::failed && m_engineFailure.isEmpty())
            m_engineFailure = failure;
        const bool over = m_stopped || m_cutter.finished() || runIsOver(m_state, m_limit);
        // The last thread on a page that is not over comes back to it from
        // the end of the pool's queue.
        if (givingWay && !over && m_working == 0) {
            ++m_resuming;
            lock.unlock();
            m_pool->start([job = shared_from_this()] {
                const AtWork atWork;
                job->help(true);
            });
            return;
        }
        if (m_working > 0 || m_delivered || (!over && m_resuming > 0))
            return;
        m_delivered = true;
        m_image.reset();
        lock.unlock();
        if (m_screen)
            releaseFreeHeap();
        deliver();
    }

    // What the page's threads found, once the last has left it: none comes
    // back to change it.
    void deliver()
    {
        // Cancelled, timed out, or found broken part-way.
        if (m_state->over())
            return;
        const bool failed = std::find(m_outcomes.cbegin(), m_outcomes.cend(), BandOutcome::failed) != m_outcomes.cend();
        if (failed || (!m_cutter.finished() && !m_engineFailure.isEmpty())) {
            Log::error(Log::ocr(),
                       QStringLiteral("handler.perform failed name=%1 err=%2")
                           .arg(Log::priv(m_state->name()), failed ? m_failure : m_engineFailure));
            m_state->finish(QString());
            return;
        }
        if (!m_cutter.finished() || std::find(m_outcomes.cbegin(), m_outcomes.cend(), BandOutcome::timedOut) != m_outcomes.cend()) {
            m_state->timeOut();
            return;
        }
        QStringList lines;
        for (const QStringList &band : m_lines)
            lines += band;
        const QString text = lines.join(QLatin1Char('\n'));
        m_state->finish(m_sureText || !onlyScraps(text) ? text : QString());
    }

    bool stripsLeft()
    {
        std::lock_guard lock(m_mutex);
        return !m_stopped && !m_cutter.finished();
    }

    // The next strip, decoding rows as far as it needs; nothing once the
    // page is cut or the run is over. Under the lock: the rows come from
    // one reader, used by one thread at a time.
    std::optional<PageStrip> cut()
    {
        while (!m_stopped && !runIsOver(m_state, m_limit)) {
            if (std::optional<PageStrip> strip = m_cutter.next())
                return strip;
            if (m_cutter.finished())
                return std::nullopt;
            const QImage rows = m_image->readGrey(kRowsAtATime);
            if (rows.isNull()) {
                // Broken part-way: the other engines stop once this delivers.
                m_stopped = true;
                Log::error(Log::ocr(), QStringLiteral("decode failed name=%1").arg(Log::priv(m_state->name())));
                m_state->unreadable();
                return std::nullopt;
            }
            m_cutter.append(rows);
        }
        return std::nullopt;
    }

    // The most a strip of a page of `size` cut into `count` may hold while it
    // is read: its share of the strips' memory.
    static qint64 stripBytes(QSize size, int count)
    {
        const qint64 rows =
            count == 1 ? size.height() : (size.height() + count - 1) / count + PageBands::cutSearch + 2 * PageBands::overlap;
        return StripMemory::kBytesPerPixel * size.width() * std::min<qint64>(rows, size.height());
    }

    bool readNext()
    {
        const std::optional<StripMemory::Share> share =
            StripMemory::take(m_stripBytes, [this] { return !stripsLeft() || runIsOver(m_state, m_limit); });
        if (!share)
            return false;
        PageStrip strip;
        OCRService::StripStart start;
        {
            std::lock_guard lock(m_mutex);
            std::optional<PageStrip> next = cut();
            if (!next)
                return false;
            start = {int(m_outcomes.size()), m_count, m_cutter.finished()};
            m_outcomes.push_back(BandOutcome::reading);
            m_lines.emplace_back();
            strip = std::move(*next);
        }
        Log::debug(Log::ocr(),
                   QStringLiteral("reading strip %1 of %2 name=%3").arg(start.index + 1).arg(m_count).arg(Log::priv(m_state->name())));
        if (const OCRService::StripWatch &watch = m_state->watch())
            watch(start);
        QStringList read;
        QString why;
        bool sureText = false;
        BandOutcome outcome = BandOutcome::timedOut;
        try {
            // The strip's ink and blocks stop between their rows once the run is over.
            const StopCheck stop([this] { return runIsOver(m_state, m_limit); });
            outcome = readBand(m_state, strip, start.index, m_count == 1, m_screen, m_limit, read, sureText, why);
        } catch (const StopCheck::Stopped &) {
        }
        strip.rows = QImage(); // let go of it before waiting for the lock
        // What the strip freed stays in this thread's arena of the allocator
        // unless it is given back: each thread would hold as much as its
        // largest strip took, however few strips the budget lets be read at
        // once. The strips of a screen never fill the budget, and each thread
        // takes about as much again for its next one: giving it back between
        // them only costs the next strip faults on fresh pages (a fifth of a
        // 2x screen's processor time), so a screen's heap goes back once,
        // when the page is read.
        if (!m_screen)
            releaseFreeHeap();
        std::lock_guard lock(m_mutex);
        const size_t i = size_t(start.index);
        m_lines[i] = std::move(read);
        m_outcomes[i] = outcome;
        m_sureText = m_sureText || sureText;
        if (outcome == BandOutcome::failed && m_failure.isEmpty())
            m_failure = why;
        // A strip that could not be read ends the page: no more are cut.
        if (outcome != BandOutcome::read)
            m_stopped = true;
        return !m_stopped;
    }

    const std::shared_ptr<OCRState> m_state;
    std::unique_ptr<ImageRows> m_image;
    const int m_count;
    const std::chrono::milliseconds m_limit;
    QThreadPool *const m_pool;

    std::mutex m_mutex;
    PageBandCutter m_cutter;
    const qint64 m_stripBytes;
    // No larger than a screen: what its preparation doubts or took out is
    // read again from the original, however it is cut.
    const bool m_screen;
    bool m_stopped = false;
    bool m_delivered = false; // the last thread has left: no other joins
    int m_working = 0;
    int m_resuming = 0; // returns to the page queued in the pool
    std::vector<QStringList> m_lines;
    std::vector<BandOutcome> m_outcomes;
    QString m_failure;
    QString m_engineFailure;
    bool m_sureText = false; // a line of text beyond doubt was found
};

// Whether the picture is too large to read at all, which then is what the
// reading says, as the card and the tile say it.
bool saidTooLarge(OCRState &state, const QString &path)
{
    const std::optional<QSize> seen = ImageLoader::tooLargeToRead(path);
    if (!seen)
        return false;
    Log::info(Log::ocr(),
              QStringLiteral("too large name=%1 size=%2x%3").arg(Log::priv(state.name())).arg(seen->width()).arg(seen->height()));
    state.tooLarge(*seen);
    return true;
}

void recognise(const std::shared_ptr<OCRState> &state, const QString &path, std::chrono::milliseconds limit, QThreadPool *pool,
               WaitingPage &waiting)
{
    waiting.begun();
    // A run that waited in a busy pool past its limit decodes nothing.
    if (state->over())
        return;
    auto image = std::make_unique<ImageRows>(path);
    if (!image->isOpen()) {
        if (saidTooLarge(*state, path))
            return;
        Log::error(Log::ocr(), QStringLiteral("decode failed name=%1").arg(Log::priv(state->name())));
        state->unreadable();
        return;
    }
    const int count = stripCount(image->size(), pool->maxThreadCount());
    auto job = std::make_shared<PageJob>(state, std::move(image), count, limit, pool);
    state->setStrips(count, [weak = std::weak_ptr<PageJob>(job)](QList<int> &read) {
        const std::shared_ptr<PageJob> job = weak.lock();
        return job ? job->textSoFar(read) : QString();
    });
    job->read();
}

} // namespace

OCRService::OCRService(std::chrono::milliseconds timeLimit, QThreadPool *pool, StripWatch watch, LineWatch lineWatch)
    : m_timeLimit(timeLimit)
    , m_pool(pool ? pool : analysisPool())
    , m_watch(std::move(watch))
    , m_lineWatch(std::move(lineWatch))
{
}

QFuture<Reading> OCRService::readFuture(const QString &filePath) const
{
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    const bool skipped = info.exists() && info.size() > maxFileSize;
    if (skipped)
        Log::info(Log::ocr(), QStringLiteral("skipped size_mb=%1 name=%2").arg(info.size() / 1048576).arg(Log::priv(name)));

    auto state = std::make_shared<OCRState>(name, m_timeLimit, m_watch, m_lineWatch);
    QFuture<Reading> future = state->future();
    const auto limit = m_timeLimit;
    if (!Runs::shared().add(state, std::chrono::steady_clock::now() + limit)) {
        Log::info(Log::ocr(), QStringLiteral("not started at quit name=%1").arg(Log::priv(name)));
        return future;
    }
    QThreadPool *pool = m_pool;
    if (skipped) {
        // Not read for its size; but one too large to read at all says that
        // first, as its card does. Its headers are judged off this thread,
        // ahead of the strips of pages waiting.
        pool->start(
            [state, filePath] {
                if (!state->over() && !saidTooLarge(*state, filePath))
                    state->skip();
            },
            1);
        return future;
    }
    Log::info(Log::ocr(), QStringLiteral("start name=%1").arg(Log::priv(name)));
    auto waiting = std::make_shared<WaitingPage>();
    pool->start([state, filePath, limit, pool, waiting] {
        const AtWork atWork;
        recognise(state, filePath, limit, pool, *waiting);
    });
    return future;
}

QList<std::pair<int, int>> OCRService::Cut::readRuns() const
{
    QList<std::pair<int, int>> runs;
    for (const int part : read) {
        if (!runs.isEmpty() && runs.last().second + 1 == part)
            runs.last().second = part;
        else
            runs.append({part, part});
    }
    return runs;
}

QString OCRService::Cut::code() const
{
    QJsonArray parts;
    for (const int part : read)
        parts.append(part);
    const QJsonObject object{
        {QStringLiteral("limitMs"), qint64(limit.count())}, {QStringLiteral("parts"), this->parts}, {QStringLiteral("read"), parts}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<OCRService::Cut> OCRService::Cut::fromCode(const QString &code)
{
    const QJsonObject object = QJsonDocument::fromJson(code.toUtf8()).object();
    const QJsonValue limit = object.value(QStringLiteral("limitMs"));
    const QJsonValue parts = object.value(QStringLiteral("parts"));
    if (!limit.isDouble() || limit.toInteger(-1) <= 0 || !parts.isDouble() || parts.toInteger(-1) < 0
        || !object.value(QStringLiteral("read")).isArray())
        return std::nullopt;
    Cut cut{std::chrono::milliseconds(limit.toInteger()), int(parts.toInteger())};
    for (const QJsonValue part : object.value(QStringLiteral("read")).toArray()) {
        const qint64 number = part.toInteger(0);
        if (!part.isDouble() || number < 1 || number > cut.parts || (!cut.read.isEmpty() && number <= cut.read.last()))
            return std::nullopt;
        cut.read.append(int(number));
    }
    return cut;
}

void OCRService::stopAll()
{
    Runs::shared().stop();
}

int OCRService::threadsAtWork()
{
    return workingThreads().load();
}

int OCRService::enginesHeld()
{
    return heldEngines().load();
}

void OCRService::timeOutAll()
{
    Runs::shared().expireAll();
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
