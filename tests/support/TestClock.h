#pragma once

#include "platform/Clock.h"

namespace brisolt::test {

// A clock that only moves when the test moves it.
class TestClock : public Clock {
public:
    explicit TestClock(qint64 startMs = 1'800'000'000'000LL)
        : m_now(startMs)
    {
    }
    qint64 nowMs() const override { return m_now; }
    void setNowMs(qint64 ms) { m_now = ms; }
    void advanceMs(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};

} // namespace brisolt::test
