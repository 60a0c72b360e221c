#include "platform/core/HugePageAllocator.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

} // namespace

void* AllocateHugePageBuffer(std::size_t nBytes) {
    if (nBytes < kHugePageBytes) {
        void* p = std::malloc(nBytes == 0 ? 1 : nBytes);
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        return p;
    }
    const std::size_t nRounded = (nBytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* p = std::aligned_alloc(kHugePageBytes, nRounded);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    // Only advice: where the kernel offers no huge pages the buffer works as it is.
    (void)madvise(p, nRounded, MADV_HUGEPAGE);
    return p;
}

void FreeHugePageBuffer(void* p) noexcept {
    std::free(p);
}
