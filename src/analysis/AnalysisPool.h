#pragma once

class QThreadPool;

namespace brisolt {

// The threads that image analysis (text recognition, scene labels) runs on,
// one per core, so a burst of screenshots never starves the GUI thread or
// Qt's global pool.
QThreadPool *analysisPool();

} // namespace brisolt
