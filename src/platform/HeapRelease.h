#pragma once

#include <functional>

namespace brisolt {

// Hands the heap's free pages back to the system. The launch's upkeep reads
// through the whole library on worker threads; what those reads freed stays
// mapped in the allocator's per-thread arenas (tens of megabytes at library
// size) until it is given back here.
//
// The trim walks every arena and can take a few hundred milliseconds at
// library size, so it runs on a pool thread and this returns at once. Calls
// while one runs are folded into one more pass after it.
void releaseFreeHeap();

// From the program's end on, no pass begins. The process hands every page
// back as it ends, and a pass holds each arena of the allocator in turn:
// the threads the end waits for (an engine let go or still loading, a strip
// leaving its reading) would wait on it, and the end would wait for the pass
// itself as its pools are joined.
void endHeapRelease();

// For tests: called on the releasing thread as each pass begins. Set before
// any release is asked for.
void setHeapReleaseWatch(std::function<void()> watch);

} // namespace brisolt
