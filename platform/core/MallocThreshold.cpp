#include "platform/core/MallocThreshold.h"

#include "platform/core/AddressSanitizer.h"

#include <malloc.h>

#include <cstddef>

namespace {

// glibc's own initial threshold.
constexpr std::size_t kOwnMappingBytes = std::size_t{128} << 10;

} // namespace

bool FixMallocMmapThreshold() {
    if constexpr (kAddressSanitizer) {
        // AddressSanitizer's allocator stands in for glibc's and has no such threshold; it
        // answers every mallopt with a refusal.
        return true;
    }
    // Setting the threshold at all also ends glibc's adjusting of it.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes)) == 1;
}
