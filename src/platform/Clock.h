#pragma once

#include <QDateTime>

namespace brisolt {

// Wall-clock time in one place, so that throttles and time-outs can be tested
// without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

    static Clock &system()
    {
        static Clock clock;
        return clock;
    }
};

} // namespace brisolt
