#pragma once

#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

namespace brisolt::test {

// Runs the event loop until the work queued before the call (posted calls,
// timers already due) has run, so that a check made next sees what it did,
// or that it did nothing.
inline bool queuedWorkDone(int timeoutMs = 20000)
{
    auto turned = std::make_shared<bool>(false);
    QTimer::singleShot(0, [turned] { *turned = true; });
    return QTest::qWaitFor([turned] { return *turned; }, timeoutMs);
}

// Runs the event loop until a timer started now with `interval` has fired:
// by then every timer of this thread that was started before the call, with
// an interval no longer than `interval`, has fired too. Coarse timers may
// come up to a twentieth late, hence the margin.
inline bool timersDue(std::chrono::milliseconds interval, int timeoutMs = 20000)
{
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(interval + interval / 10 + std::chrono::milliseconds(5), Qt::PreciseTimer, [fired] { *fired = true; });
    return QTest::qWaitFor([fired] { return *fired; }, timeoutMs);
}

} // namespace brisolt::test
