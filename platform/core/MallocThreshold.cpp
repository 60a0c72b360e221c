#include "platform/core/MallocThreshold.h"

#include "platform/core/HugePageAllocator.h"

#include <malloc.h>

bool FixMallocMmapThreshold() {
    // Setting the threshold at all also ends glibc's adjusting of it.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes)) == 1;
}
