// The body buffers' allocator: a freed buffer's memory goes back to the system at once,
// even after glibc's dynamic mmap threshold has risen, and a failure is std::bad_alloc.
// Under AddressSanitizer the buffers are heap blocks, for its checks to see them.
#include "platform/core/HugePageAllocator.h"

#include "platform/core/AddressSanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// How many bytes of [nBegin, nEnd) the process has mapped, from /proc/self/maps.
std::uintptr_t MappedBytesWithin(std::uintptr_t nBegin, std::uintptr_t nEnd) {
    std::ifstream maps("/proc/self/maps");
    EXPECT_TRUE(maps) << "/proc/self/maps unreadable";
    std::uintptr_t nMapped = 0;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream range(line);
        std::uintptr_t nFirst = 0;
        std::uintptr_t nPastLast = 0;
        char dash = 0;
        range >> std::hex >> nFirst >> dash >> nPastLast;
        const std::uintptr_t nFrom = std::max(nFirst, nBegin);
        const std::uintptr_t nTo = std::min(nPastLast, nEnd);
        nMapped += nFrom < nTo ? nTo - nFrom : 0;
    }
    return nMapped;
}

// A large block freed raises glibc's mmap threshold to its size: from then on glibc serves
// blocks up to that size from its arenas, which keep what is freed into them, mapped. A
// buffer served from there would stay mapped after its free.
void RaiseTheMmapThreshold() {
    void* volatile p = std::malloc(30 * kMiB);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 30 * kMiB);
    std::free(p);
}

struct ReturnCase {
    const char* name;
    std::size_t nBytes;
    std::size_t nAlignment; // also what the mapping's length is a multiple of
};

class GivenBack : public ::testing::TestWithParam<ReturnCase> {
  protected:
    void SetUp() override {
        if constexpr (kAddressSanitizer) {
            // There every buffer is a heap block, and freed blocks wait in the sanitizer's
            // quarantine so that a use after free is caught.
            GTEST_SKIP() << "buffers come from AddressSanitizer's heap";
        }
    }
};

// Memory that is no longer mapped is given back, whether it was resident or not; a mapping
// unmapped too short (or not at all) leaves its rest behind.
TEST_P(GivenBack, FreedBufferLeavesNoMappingBehind) {
    RaiseTheMmapThreshold();
    const std::size_t nBytes = GetParam().nBytes;
    auto* p = static_cast<unsigned char*>(AllocateHugePageBuffer(nBytes));
    const auto nBegin = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_EQ(nBegin % GetParam().nAlignment, 0u) << "misaligned";
    std::memset(p, 0xA5, nBytes);
    // The buffer's mapping: whole units of its alignment (pages, or huge pages).
    const std::uintptr_t nUnit = GetParam().nAlignment;
    const std::uintptr_t nEnd = (nBegin + nBytes + nUnit - 1) / nUnit * nUnit;
    ASSERT_EQ(MappedBytesWithin(nBegin, nEnd), nEnd - nBegin) << "the maps do not show the buffer";
    FreeHugePageBuffer(p, nBytes);
    EXPECT_EQ(MappedBytesWithin(nBegin, nEnd), 0u) << "the freed buffer stayed mapped";
}

INSTANTIATE_TEST_SUITE_P(Sizes, GivenBack,
                         ::testing::Values(ReturnCase{"OwnMappingThreshold", kOwnMappingBytes,
                                                      std::size_t{4096}},
                                           ReturnCase{"OneMiB", kMiB, std::size_t{4096}},
                                           ReturnCase{"HugePagesAndAByte", 6 * kMiB + 1, 2 * kMiB},
                                           ReturnCase{"ARangeOfALargeFile", 24 * kMiB, 2 * kMiB}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(HugePageAllocator, MoreThanTheSystemCanGiveIsBadAlloc) {
    if constexpr (kAddressSanitizer) {
        // Its allocator ends the process instead, unless told allocator_may_return_null.
        GTEST_SKIP() << "buffers come from AddressSanitizer's heap";
    }
    for (const std::size_t nBytes : {std::numeric_limits<std::size_t>::max() - 1,
                                     std::numeric_limits<std::size_t>::max() / 2}) {
        EXPECT_THROW(AllocateHugePageBuffer(nBytes), std::bad_alloc) << nBytes;
    }
}

} // namespace
