// The body buffers' allocator: a freed buffer's memory goes back to the system at once,
// even after glibc's dynamic mmap threshold has risen, and a failure is std::bad_alloc.
#include "platform/core/HugePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <new>
#include <unistd.h>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The process's resident bytes, from /proc/self/statm. Read without touching the heap: a
// stream's buffer landing on a fresh page would count against the margins below.
std::size_t ResidentBytes() {
    char text[128] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) {
        ::close(fd);
    }
    unsigned long nPages = 0;
    unsigned long nResidentPages = 0;
    EXPECT_TRUE(n > 0 && std::sscanf(text, "%lu %lu", &nPages, &nResidentPages) == 2)
        << "/proc/self/statm unreadable";
    return nResidentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A large block freed raises glibc's mmap threshold to its size: from then on glibc serves
// blocks up to that size from its arenas, which keep what is freed into them. The heap's
// free top is then given back, so a buffer served from it would still have to become
// resident.
void RaiseTheMmapThreshold() {
    void* volatile p = std::malloc(30 * kMiB);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 30 * kMiB);
    std::free(p);
    (void)malloc_trim(0); // 0 only says there was nothing to give back
}

struct ReturnCase {
    const char* name;
    std::size_t nBytes;
    std::size_t nAlignment;
};

class GivenBack : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(GivenBack, FreedBufferLeavesTheResidentSet) {
    RaiseTheMmapThreshold();
    const std::size_t nBytes = GetParam().nBytes;
    const std::size_t nBefore = ResidentBytes();
    auto* p = static_cast<unsigned char*>(AllocateHugePageBuffer(nBytes));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % GetParam().nAlignment, 0u) << "misaligned";
    std::memset(p, 0xA5, nBytes);
    const std::size_t nTouched = ResidentBytes();
    ASSERT_GE(nTouched, nBefore + nBytes * 9 / 10) << "the buffer's pages were not counted";
    FreeHugePageBuffer(p, nBytes);
    EXPECT_LE(ResidentBytes() + nBytes * 9 / 10, nTouched) << "the freed buffer stayed resident";
}

INSTANTIATE_TEST_SUITE_P(Sizes, GivenBack,
                         ::testing::Values(ReturnCase{"OwnMappingThreshold", kOwnMappingBytes,
                                                      std::size_t{4096}},
                                           ReturnCase{"OneMiB", kMiB, std::size_t{4096}},
                                           ReturnCase{"HugePagesAndAByte", 6 * kMiB + 1, 2 * kMiB},
                                           ReturnCase{"ARangeOfALargeFile", 24 * kMiB, 2 * kMiB}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(HugePageAllocator, MoreThanTheSystemCanGiveIsBadAlloc) {
    for (const std::size_t nBytes : {std::numeric_limits<std::size_t>::max() - 1,
                                     std::numeric_limits<std::size_t>::max() / 2}) {
        EXPECT_THROW(AllocateHugePageBuffer(nBytes), std::bad_alloc) << nBytes;
    }
}

} // namespace
