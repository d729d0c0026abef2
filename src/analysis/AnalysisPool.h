#pragma once

class QThreadPool;

namespace brisolt {

// The threads that image analysis (text recognition, scene labels) runs on,
// one per processor the process may use, so a burst of screenshots never
// starves the GUI thread or Qt's global pool.
QThreadPool *analysisPool();

namespace AnalysisPool {

// For the program's end: cancels the text recognitions under way (they stop
// within the row or line of the strip being read, and are never delivered),
// starts no more, drops the work still queued (whoever awaits it is not
// resumed) and joins the pool's threads. Called again after more work came,
// it joins that too.
void stop();

// The same, before the library goes, but for the threads of the cancelled
// recognitions still in a step of the engine that nothing stops (loading
// it, finding a strip's lines, the line under way): they deliver nothing and
// touch nothing of the library, so the library is closed and the windows go
// while they end, and stop() joins them at the very end. Everything else on
// the pool (labels, an upload, an embedding) is waited for: its end may
// resume a route.
void stopForTheLibrary();

// True from the start of stopForTheLibrary() on: the long measures on the
// pool that are waited for (a picture's scene labels) leave their work
// between its rows, so that the library is not kept waiting for them.
bool stopping();

} // namespace AnalysisPool

} // namespace brisolt
