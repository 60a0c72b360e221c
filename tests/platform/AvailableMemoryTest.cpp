// Reading what memory the system can give: /proc/meminfo and a control group's files.
#include "platform/core/AvailableMemory.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kKiB = 1024;

// An empty nBytes means that the text gives no answer at all, which the comparison keeps apart
// from an answer of zero bytes.
struct MeminfoCase {
    const char* name;
    const char* text;
    std::optional<std::uint64_t> nBytes;
};

class MeminfoTable : public ::testing::TestWithParam<MeminfoCase> {};

TEST_P(MeminfoTable, AddsAvailableMemoryAndFreeSwap) {
    EXPECT_EQ(MeminfoAvailableBytes(GetParam().text), GetParam().nBytes);
}

// In the first row 8000 kB available and 3000 kB of free swap give 11000 KiB; MemTotal, MemFree
// and SwapTotal add nothing. A missing swap line counts as zero, but without MemAvailable there is
// no answer.
INSTANTIATE_TEST_SUITE_P(
    Texts, MeminfoTable,
    ::testing::Values(
        MeminfoCase{"Both",
                    "MemTotal:       16000 kB\nMemFree:  100 kB\nMemAvailable:    8000 kB\n"
                    "SwapTotal:  4000 kB\nSwapFree:        3000 kB\n",
                    11000 * kKiB},
        MeminfoCase{"NoSwap", "MemAvailable: 8000 kB\nSwapFree: 0 kB\n", 8000 * kKiB},
        MeminfoCase{"SwapLineMissing", "MemAvailable: 8000 kB\n", 8000 * kKiB},
        // MemFree is not MemAvailable, nor is a field whose name merely begins the same.
        MeminfoCase{"NoAvailableLine", "MemFree: 100 kB\nMemAvailableX: 5 kB\n", std::nullopt},
        MeminfoCase{"Empty", "", std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct CgroupCase {
    const char* name;
    const char* limit;
    const char* usage;
    std::optional<std::uint64_t> nRoom;
};

class CgroupTable : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupTable, GivesWhatTheLimitStillAllows) {
    EXPECT_EQ(CgroupRoomBytes(GetParam().limit, GetParam().usage), GetParam().nRoom);
}

// In the first row 1073741824 - 73741824 leaves 1000000000. Usage over the limit gives 0, not an
// unsigned difference wrapped round to a huge amount; "max" and empty text give no value, so a
// full group stays distinct from an unlimited one.
INSTANTIATE_TEST_SUITE_P(
    Files, CgroupTable,
    ::testing::Values(CgroupCase{"Limited", "1073741824\n", "73741824\n", 1000000000},
                      CgroupCase{"NoLimit", "max\n", "73741824\n", std::nullopt},
                      CgroupCase{"UsageOverTheLimit", "1000\n", "2000\n", 0},
                      CgroupCase{"Unreadable", "", "", std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(AvailableMemory, TestLimitLowersTheAnswerAndIsLifted) {
    // Read before the limit is set, so the last check sees the system's own amount and not the
    // 4096 set here.
    const std::optional<std::uint64_t> nSystem = AvailableMemoryBytes();
    SetAvailableMemoryLimitForTests(4096);
    EXPECT_EQ(AvailableMemoryBytes(), 4096u);
    // The limit stays in force until it is lifted, and would otherwise cap later readings in this
    // process.
    SetAvailableMemoryLimitForTests(std::nullopt);
    EXPECT_NE(AvailableMemoryBytes(), 4096u);
    // This machine has a /proc/meminfo, so the program reads an amount from it.
    EXPECT_TRUE(nSystem.has_value());
}

} // namespace
