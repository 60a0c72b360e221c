#pragma once
// An allocator for large byte buffers that gives their memory back to the system when they
// are freed and asks the kernel for transparent huge pages.
//
// From kOwnMappingBytes up a buffer is a mapping of its own, unmapped when it is freed. From
// the heap, buffers of many megabytes would stay with the process after a download: once
// glibc's dynamic mmap threshold has risen (it does at the first free of a large block) it
// serves them from its arenas, and an arena keeps what is freed into it.
// From 2 MiB up the mapping is 2 MiB-aligned and advised for huge pages: a response body of
// many megabytes is touched once as it arrives, and with 4 KiB pages that first touch (one
// fault a page) costs more than receiving the bytes.
// Under AddressSanitizer every buffer comes from the heap, whatever its size, so that its
// checks of overflows and of leaks cover these buffers too.
#include <cstddef>

// Below this a buffer comes from the heap (glibc's own initial mmap threshold).
inline constexpr std::size_t kOwnMappingBytes = std::size_t{128} << 10;

// Allocates nBytes; throws std::bad_alloc when the system has no memory for them (under
// AddressSanitizer its allocator reports that and ends the process, as for any heap block,
// unless allocator_may_return_null is set).
void* AllocateHugePageBuffer(std::size_t nBytes);
// Frees a buffer of AllocateHugePageBuffer, given the same nBytes.
void FreeHugePageBuffer(void* p, std::size_t nBytes) noexcept;

template <typename T> struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    // The container keeps n within max_size(), so n * sizeof(T) cannot overflow.
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateHugePageBuffer(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeHugePageBuffer(p, n * sizeof(T)); }

    template <typename U> bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};
