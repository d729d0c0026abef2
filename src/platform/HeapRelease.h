#pragma once

namespace brisolt {

// Hands the heap's free pages back to the system. The launch's upkeep reads
// through the whole library on worker threads; what those reads freed stays
// mapped in the allocator's per-thread arenas (tens of megabytes at library
// size) until it is given back here.
void releaseFreeHeap();

} // namespace brisolt
