/*
 * Carries out the three ways a run can end (a time-out, a cancel at quit, a finished reading) and
 * runs the one thread that keeps the deadlines. Each of timeOut, cancel and done first claims the
 * run, so whichever claims first acts and the later ones do nothing. Runs holds each run's
 * deadline. Its thread wakes at the soonest deadline, first warns a strip-read run and gives its
 * threads time to hand in their text, and then times out any run still not delivered. stop cancels
 * every live run and joins that thread.
 */
#include "analysis/RecognitionRuns.h"

#include "analysis/TextPrefix.h"
#include "app/Log.h"

#include <algorithm>

namespace brisolt::recognition {

namespace {

// Nanoseconds to seconds with two decimals: 1,234,567,890 ns gives "1.23".
QString seconds(const QElapsedTimer &timer)
{
    return QString::number(timer.nsecsElapsed() / 1e9, 'f', 2);
}

// "1-3,5" for parts 1, 2, 3 and 5.
QString partList(const QList<std::pair<int, int>> &parts)
{
    QStringList runs;
    for (const auto &[first, last] : parts)
        runs << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
    return runs.join(QLatin1Char(','));
}

} // namespace

void OCRState::timeOut()
{
    if (!claim())
        return;
    // cut.parts stays 0 when setStrips was never called, so the strip count is logged only for a
    // page read in more than one strip.
    OCRService::Cut cut{m_limit};
    ReadSoFar readSoFar;
    {
        std::lock_guard lock(m_mutex);
        cut.parts = m_strips;
        readSoFar = m_readSoFar;
    }
    // readSoFar fills cut.read and cut.partly as it builds the text; without it the text is empty.
    const QString text = readSoFar ? readSoFar(cut) : QString();
    if (text.isEmpty()) {
        Log::error(
            Log::ocr(),
            QStringLiteral("TIMEOUT name=%1 elapsed=%2s \u2014 keeping file with empty OCR").arg(Log::priv(m_name), seconds(m_start)));
        if (cut.parts > 1)
            Log::info(
                Log::ocr(),
                QStringLiteral("timed out with %1 of %2 strips read name=%3").arg(cut.read.size()).arg(cut.parts).arg(Log::priv(m_name)));
    } else {
        Log::warning(Log::ocr(),
                     QStringLiteral("TIMEOUT name=%1 elapsed=%2s \u2014 keeping the text of %3 of %4 strips chars=%5 strips_read=%6%7")
                         .arg(Log::priv(m_name), seconds(m_start))
                         .arg(cut.read.size())
                         .arg(cut.parts)
                         .arg(characterCount(text))
                         .arg(partList(cut.readRuns()),
                              cut.partly.isEmpty() ? QString() : QStringLiteral(" strips_cut_short=") + partList(cut.partlyRuns())));
    }
    // Delivered even when empty, with the cut saying how much of the page the text covers.
    deliver(Reading{text, false, cut});
}

void OCRState::cancel()
{
    // A cancelled run is claimed but never delivered, so its future is never finished.
    if (!claim())
        return;
    Log::info(Log::ocr(), QStringLiteral("cancelled at quit name=%1 elapsed=%2s").arg(Log::priv(m_name), seconds(m_start)));
}

void OCRState::done(const Reading &reading)
{
    if (!claim())
        return;
    Log::info(
        Log::ocr(),
        QStringLiteral("done name=%1 elapsed=%2s chars=%3").arg(Log::priv(m_name), seconds(m_start)).arg(characterCount(reading.text)));
    deliver(reading);
}

Runs &Runs::shared()
{
    // Never destroyed: its thread is joined by stop(), which the program's
    // end calls, not by a destructor after main().
    static Runs *runs = new Runs;
    return *runs;
}

void Runs::stop()
{
    std::vector<std::shared_ptr<OCRState>> live;
    {
        std::lock_guard lock(m_mutex);
        // Set first, so add refuses any run that would start after this; the notify wakes keepTime
        // to leave its loop.
        m_stopped = true;
        for (const Run &run : m_runs) {
            if (std::shared_ptr<OCRState> state = run.state.lock())
                live.push_back(std::move(state));
        }
        m_runs.clear();
        m_changed.notify_all();
    }
    // Cancelled after the lock is released.
    for (const std::shared_ptr<OCRState> &state : live)
        state->cancel();
    // Joined here, so the thread has ended when stop returns.
    if (m_thread.joinable())
        m_thread.join();
}

void Runs::resume(const std::shared_ptr<OCRState> &state)
{
    std::lock_guard lock(m_mutex);
    state->resumeClock();
    for (Run &run : m_runs) {
        // The new deadline is the limit left: a 10,000 ms limit with 4,000 ms counted gives now
        // plus 6 s, and 0 once the limit is spent. Forced or already expired runs keep their
        // deadline.
        if (run.state.lock() == state && !run.forced && !run.expired)
            run.deadline = Clock::now() + std::chrono::milliseconds(std::max<qint64>(0, state->limit().count() - state->elapsedMs()));
    }
    m_changed.notify_all();
}

void Runs::keepTime()
{
    // What the threads reading a page read by its limit is theirs to hand
    // in as they leave it, after the line under way; one that cannot (its
    // thread held up on a machine far too busy) gives way to a time-out
    // with what the others handed in, this much later.
    constexpr auto kHandIn = std::chrono::seconds(3);
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        std::vector<std::shared_ptr<OCRState>> due;
        std::erase_if(m_runs, [&](Run &run) {
            std::shared_ptr<OCRState> state = run.state.lock();
            // Runs whose state is gone or already delivered are dropped; next tracks the soonest
            // deadline left.
            if (!state || state->over())
                return true;
            if (run.deadline <= now) {
                if (!run.forced && !run.expired && state->clockPaused()) {
                    // Its picture is being decoded: resume() sets the deadline.
                    run.deadline = Clock::time_point::max();
                    return false;
                }
                // A strip-read run passes its deadline twice: first it is expired and given
                // kHandIn, then it is timed out here on the next pass.
                if (!run.expired && state->inStrips()) {
                    state->expire();
                    run.expired = true;
                    run.deadline = now + kHandIn;
                    next = std::min(next, run.deadline);
                    return false;
                }
                due.push_back(std::move(state));
                return true;
            }
            next = std::min(next, run.deadline);
            return false;
        });
        if (!due.empty()) {
            // The lock is released while timing out, so add, resume and expireAll are not held up;
            // the loop then scans the runs again.
            lock.unlock();
            for (const std::shared_ptr<OCRState> &state : due)
                state->timeOut();
            due.clear();
            lock.lock();
            continue;
        }
        // With no deadline pending, only add, resume, expireAll or stop wakes it.
        if (next == Clock::time_point::max())
            m_changed.wait(lock);
        else
            m_changed.wait_until(lock, next);
    }
}

} // namespace brisolt::recognition
