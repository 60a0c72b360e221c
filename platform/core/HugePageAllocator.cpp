#include "platform/core/HugePageAllocator.h"

#include "platform/core/AddressSanitizer.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t PageBytes() {
    static const long nPage = sysconf(_SC_PAGESIZE);
    if (nPage <= 0) {
        throw std::bad_alloc();
    }
    return static_cast<std::size_t>(nPage);
}

// The buffer's alignment and the length of its mapping: whole huge pages from 2 MiB up,
// whole pages below.
std::size_t MappingAlignment(std::size_t nBytes) {
    return nBytes >= kHugePageBytes ? kHugePageBytes : PageBytes();
}

std::size_t MappingLength(std::size_t nBytes) {
    const std::size_t nAlign = MappingAlignment(nBytes);
    if (nBytes > std::numeric_limits<std::size_t>::max() - nAlign) {
        throw std::bad_alloc();
    }
    return (nBytes + nAlign - 1) / nAlign * nAlign;
}

// Maps nLength bytes at a multiple of nAlign: maps enough to hold an aligned block, then
// gives back the slack before and after it.
void* MapAligned(std::size_t nLength, std::size_t nAlign) {
    const std::size_t nSlack = nAlign - PageBytes();
    if (nLength > std::numeric_limits<std::size_t>::max() - nSlack) {
        throw std::bad_alloc();
    }
    const std::size_t nSpan = nLength + nSlack;
    void* pSpan = mmap(nullptr, nSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pSpan == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto* pFirst = static_cast<char*>(pSpan);
    const auto nAddress = reinterpret_cast<std::uintptr_t>(pSpan);
    const std::size_t nHead = (nAlign - nAddress % nAlign) % nAlign;
    const std::size_t nTail = nSlack - nHead;
    char* pBlock = pFirst + nHead;
    // Trimming splits the mapping, which fails only when the process is out of mappings;
    // then the whole of what is left goes back.
    if (nHead != 0 && munmap(pFirst, nHead) != 0) {
        (void)munmap(pFirst, nSpan);
        throw std::bad_alloc();
    }
    if (nTail != 0 && munmap(pBlock + nLength, nTail) != 0) {
        (void)munmap(pBlock, nLength + nTail);
        throw std::bad_alloc();
    }
    return pBlock;
}

// AddressSanitizer and its leak checker see only the heap: a mapping of our own would
// hide overflows past a buffer's end and buffers never freed.
bool ComesFromTheHeap(std::size_t nBytes) {
    return kAddressSanitizer || nBytes < kOwnMappingBytes;
}

} // namespace

void* AllocateHugePageBuffer(std::size_t nBytes) {
    if (ComesFromTheHeap(nBytes)) {
        void* p = std::malloc(nBytes == 0 ? 1 : nBytes);
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        return p;
    }
    const std::size_t nLength = MappingLength(nBytes);
    void* p = MapAligned(nLength, MappingAlignment(nBytes));
    if (nBytes >= kHugePageBytes) {
        // Only advice: where the kernel offers no huge pages the buffer works as it is.
        (void)madvise(p, nLength, MADV_HUGEPAGE);
    }
    return p;
}

void FreeHugePageBuffer(void* p, std::size_t nBytes) noexcept {
    if (p == nullptr) {
        return;
    }
    if (ComesFromTheHeap(nBytes)) {
        std::free(p);
        return;
    }
    // munmap fails only when it must split a mapping and the process has no mapping left;
    // a free can do nothing about it, so the buffer would stay mapped.
    (void)munmap(p, MappingLength(nBytes));
}
