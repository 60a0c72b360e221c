#pragma once
// An allocator for large byte buffers that asks the kernel for transparent huge pages.
// A response body of many megabytes is touched once as it arrives; with 4 KiB pages
// that first touch (one fault a page) costs more than receiving the bytes.
#include <cstddef>

// Allocates n bytes; from 2 MiB up, 2 MiB-aligned and advised for huge pages.
void* AllocateHugePageBuffer(std::size_t nBytes);
void FreeHugePageBuffer(void* p) noexcept;

template <typename T> struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    // The container keeps n within max_size(), so n * sizeof(T) cannot overflow.
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateHugePageBuffer(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { FreeHugePageBuffer(p); }

    template <typename U> bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};
