#include "analysis/PageScheduling.h"

#include "analysis/LineWords.h"
#include "analysis/PageBands.h"
#include "analysis/RecognitionEngines.h"
#include "analysis/StopCheck.h"
#include "analysis/StripReading.h"
#include "app/Log.h"
#include "platform/HeapRelease.h"
#include "platform/ImageLoader.h"

#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace brisolt::recognition {

namespace {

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
// A strip whose share of the strips' memory is at most this (any strip of a
// page of text) leaves what it freed to its thread for the next strip.
constexpr qint64 kStripHeldBytes = qint64(64) << 20;
constexpr int kBandsPerWorker = 2;
// Rows decoded at a time while the strips are cut.
constexpr int kRowsAtATime = 256;
// A page's helpers, and a page coming back after giving way, queue behind
// the pages not yet begun: when many are filed at once, each has its first
// strip read before any is read further, so that the limit leaves every
// page some text.
constexpr int kLaterStrips = -1;

int stripCount(QSize page, int workers)
{
    const qint64 pixels = qint64(page.width()) * page.height();
    if (pixels <= kWholePagePixels)
        return 1;
    const qint64 forThreads = workers < 2 ? 1 : qint64(workers) * kBandsPerWorker;
    const qint64 forMemory = (pixels + kWholePagePixels - 1) / kWholePagePixels;
    return int(std::clamp<qint64>(std::max(forThreads, forMemory), 1, std::max(1, page.height() / kMinBandHeight)));
}

// Pages asked for whose run has not begun: waiting for a thread of the
// pool, all of them busy with other pages.
std::atomic<int> &pagesWaiting()
{
    static std::atomic<int> waiting{0};
    return waiting;
}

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
                m_pool->start(help, kLaterStrips);
        }
        work();
    }

    // The lines of the strips read so far, in page order, while others may
    // still be read: those read whole, and what those cut short by the limit
    // read by then; and which strips those were (from 1).
    QString textSoFar(OCRService::Cut &cut)
    {
        std::lock_guard lock(m_mutex);
        QStringList lines;
        cut.read.clear();
        cut.partly.clear();
        for (size_t i = 0; i < m_outcomes.size(); ++i) {
            const bool whole = m_outcomes[i] == BandOutcome::read;
            if (!whole && (m_outcomes[i] != BandOutcome::timedOut || m_lines[i].isEmpty()))
                continue;
            lines += m_lines[i];
            (whole ? cut.read : cut.partly).append(int(i) + 1);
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
            m_pool->start(
                [job = shared_from_this()] {
                    const AtWork atWork;
                    job->help(true);
                },
                kLaterStrips);
            return;
        }
        if (m_working > 0 || m_delivered || (!over && m_resuming > 0))
            return;
        m_delivered = true;
        m_image.reset();
        lock.unlock();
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
        // once. That matters for a photo's or a texture's strips, which fill
        // the budget. A page of text's strips are far smaller, and each thread
        // takes about as much again for its next one: giving it back between
        // them only costs the next strip faults on fresh pages (a fifth of a
        // 2x screen's processor time, and as much of a long page's), so their
        // heap goes back once, when the page is read.
        if (m_stripBytes > kStripHeldBytes)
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

} // namespace

std::atomic<int> &workingThreads()
{
    static std::atomic<int> working{0};
    return working;
}

AtWork::AtWork()
{
    ++workingThreads();
}

AtWork::~AtWork()
{
    // Once the runs are stopped at quit this thread reads nothing more:
    // its engine goes now, beside the other threads' and the windows',
    // rather than as the pool is joined, one thread after another.
    if (Runs::shared().stopped())
        threadEngine().reset();
    --workingThreads();
}

WaitingPage::WaitingPage()
{
    ++pagesWaiting();
}

void WaitingPage::begun()
{
    if (!m_begun.exchange(true))
        --pagesWaiting();
}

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
    // A phone's photo is decoded whole before its first row comes, which
    // takes seconds: time the page's reading does not have to spare.
    state->pauseClock();
    auto image = std::make_unique<ImageRows>(path);
    Runs::shared().resume(state);
    if (!image->isOpen()) {
        if (saidTooLarge(*state, path))
            return;
        Log::error(Log::ocr(), QStringLiteral("decode failed name=%1").arg(Log::priv(state->name())));
        state->unreadable();
        return;
    }
    const int count = stripCount(image->size(), pool->maxThreadCount());
    auto job = std::make_shared<PageJob>(state, std::move(image), count, limit, pool);
    state->setStrips(count, [weak = std::weak_ptr<PageJob>(job)](OCRService::Cut &cut) {
        const std::shared_ptr<PageJob> job = weak.lock();
        return job ? job->textSoFar(cut) : QString();
    });
    job->read();
}

} // namespace brisolt::recognition
