#pragma once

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

} // namespace brisolt
