#pragma once

class QThreadPool;

namespace brisolt {

// The threads that image analysis (text recognition, scene labels) runs on,
// one per core, so a burst of screenshots never starves the GUI thread or
// Qt's global pool.
QThreadPool *analysisPool();

namespace AnalysisPool {

// For the program's end, before the library goes: cancels the text
// recognitions under way (they stop after the strip being read and are never
// delivered), starts no more, drops the work still queued (whoever awaits it
// is not resumed) and joins the pool's threads. Called again after more work
// came, it joins that too.
void stop();

} // namespace AnalysisPool

} // namespace brisolt
