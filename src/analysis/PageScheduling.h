#pragma once

// How the pages asked for share the pool's threads: each page cut into
// strips as they are wanted, every page begun before any is read further.

#include "analysis/RecognitionRuns.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

class QThreadPool;

namespace brisolt::recognition {

// The threads at work for recognition runs, each counted for as long as it
// runs a task of theirs: at quit, what is left of such a task once its run is
// cancelled delivers nothing.
std::atomic<int> &workingThreads();

// Counts this thread among those at work while it lives.
struct AtWork {
    AtWork();
    ~AtWork();
    AtWork(const AtWork &) = delete;
    AtWork &operator=(const AtWork &) = delete;
};

// A page counted among those waiting from when it is asked for until its run
// begins, or is dropped from the pool's queue unrun.
class WaitingPage {
public:
    WaitingPage();
    ~WaitingPage() { begun(); }
    WaitingPage(const WaitingPage &) = delete;
    WaitingPage &operator=(const WaitingPage &) = delete;
    void begun();

private:
    std::atomic<bool> m_begun{false};
};

// Whether the picture is too large to read at all, which then is what the
// reading says, as the card and the tile say it.
bool saidTooLarge(OCRState &state, const QString &path);

// Reads the page at `path` for `state`, on this thread of `pool` and as many
// others of it as its strips can use.
void recognise(const std::shared_ptr<OCRState> &state, const QString &path, std::chrono::milliseconds limit, QThreadPool *pool,
               WaitingPage &waiting);

} // namespace brisolt::recognition
