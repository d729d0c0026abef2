#pragma once

// A recognition run's life: its time limit, its cancelling at quit, and the
// one delivery of what it read, whichever of those comes first.

#include "analysis/OCRService.h"

#include <QElapsedTimer>
#include <QFutureInterface>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <tesseract/ocrclass.h>

namespace brisolt::recognition {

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
    std::chrono::milliseconds limit() const { return m_limit; }
    // The time the run has spent towards its limit: not the time its
    // picture took to be decoded (pauseClock).
    qint64 elapsedMs() const
    {
        const qint64 now = m_start.elapsed();
        const qint64 pausedAt = m_pausedAt.load(std::memory_order_acquire);
        return now - m_notCounted.load(std::memory_order_acquire) - (pausedAt >= 0 ? now - pausedAt : 0);
    }
    // A phone's photo can take seconds to decode before a line is read:
    // that wait does not count towards the limit (Runs::resume moves the
    // deadline on by it).
    void pauseClock() { m_pausedAt.store(m_start.elapsed(), std::memory_order_release); }
    void resumeClock()
    {
        const qint64 pausedAt = m_pausedAt.exchange(-1, std::memory_order_acq_rel);
        if (pausedAt >= 0)
            m_notCounted.fetch_add(m_start.elapsed() - pausedAt, std::memory_order_acq_rel);
    }
    bool clockPaused() const { return m_pausedAt.load(std::memory_order_acquire) >= 0; }
    const OCRService::StripWatch &watch() const { return m_watch; }
    const OCRService::LineWatch &lineWatch() const { return m_lineWatch; }

    // Delivered, or cancelled at quit. Asked between the rows of a strip's
    // ink by every thread reading the page: no lock.
    bool over() const { return m_over.load(std::memory_order_acquire); }
    // The limit has come: the threads reading the page stop after the line
    // under way and hand in what they read by then, and the last of them
    // to leave delivers it (or the time-out thread does, a little later).
    bool expired() const { return m_expired.load(std::memory_order_acquire); }
    void expire() { m_expired.store(true, std::memory_order_release); }
    // Whether threads read the page in strips, and so hand in what they
    // read by the limit as they leave it.
    bool inStrips()
    {
        std::lock_guard lock(m_mutex);
        return bool(m_readSoFar);
    }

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
    void timeOut();

    void cancel();

    // A page read in strips: how many, and what its strips read so far say
    // (with which of them were read whole and which in part, from 1), for a
    // time-out to keep. Set before the first strip is read.
    using ReadSoFar = std::function<QString(OCRService::Cut &cut)>;
    void setStrips(int count, ReadSoFar readSoFar)
    {
        std::lock_guard lock(m_mutex);
        m_strips = count;
        m_readSoFar = std::move(readSoFar);
    }

private:
    void done(const Reading &reading);

    bool claim() { return !m_over.exchange(true, std::memory_order_acq_rel); }

    void deliver(const Reading &reading)
    {
        m_future.reportResult(reading);
        m_future.reportFinished();
    }

    std::mutex m_mutex;
    std::atomic<bool> m_over = false;
    std::atomic<bool> m_expired = false;
    std::atomic<qint64> m_pausedAt = -1; // ms from m_start; -1 while the clock runs
    std::atomic<qint64> m_notCounted = 0;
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

    static Runs &shared();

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
        for (Run &run : m_runs) {
            run.deadline = Clock::time_point::min();
            run.forced = true;
        }
        m_changed.notify_all();
    }

    // The run's picture is decoded: its clock runs again, and its deadline
    // is as far off as the limit it has left.
    void resume(const std::shared_ptr<OCRState> &state);

    void stop();

private:
    struct Run {
        Clock::time_point deadline;
        std::weak_ptr<OCRState> state;
        bool forced = false;  // by expireAll(), whether its clock runs or not
        bool expired = false; // its threads were told, and have till the deadline to deliver
    };

    void keepTime();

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
        cancel = [](void *self, int) {
            const OCRState &state = static_cast<StripMonitor *>(self)->state;
            return state.over() || state.expired();
        };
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

// Whether the run has been delivered, cancelled or has reached its limit.
inline bool runIsOver(const std::shared_ptr<OCRState> &state, std::chrono::milliseconds limit)
{
    return state->over() || state->expired() || state->elapsedMs() >= limit.count();
}

} // namespace brisolt::recognition
