#include "HeapRelease.h"

#include <malloc.h>

namespace brisolt {

void releaseFreeHeap()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace brisolt
