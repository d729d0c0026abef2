#pragma once

#include <functional>
#include <utility>

namespace brisolt {

// Lets the long steps of reading a strip that run no engine of their own (its
// ink, its blocks) be left between their rows of work once the work is no
// longer wanted: its run was cancelled at quit, or reached its limit. A quit
// then waits for none of them. Whoever runs such a step on a thread sets,
// for its scope, what tells that the work is no longer wanted; the step calls
// here() between its rows, which leaves it by throwing Stopped for that
// scope's owner to catch; what the step held goes with the stack. Where no
// scope is set (a test of the step alone), here() does nothing.
class StopCheck {
public:
    struct Stopped {};

    explicit StopCheck(std::function<bool()> stopped)
        : m_stopped(std::move(stopped))
        , m_outer(std::exchange(current(), this))
    {
    }
    ~StopCheck() { current() = m_outer; }
    StopCheck(const StopCheck &) = delete;
    StopCheck &operator=(const StopCheck &) = delete;

    static void here()
    {
        if (StopCheck *check = current()) {
            if (check->m_stopped())
                throw Stopped();
            if (const std::function<void()> &w = watch())
                w();
        }
    }

    // For tests: called on the working thread at each check that let the
    // work go on, in a scope, before the next row of it. Set before any
    // such work starts.
    static void setWatch(std::function<void()> w) { watch() = std::move(w); }

private:
    static StopCheck *&current()
    {
        thread_local StopCheck *check = nullptr;
        return check;
    }
    static std::function<void()> &watch()
    {
        static std::function<void()> w;
        return w;
    }

    std::function<bool()> m_stopped;
    StopCheck *m_outer;
};

} // namespace brisolt
