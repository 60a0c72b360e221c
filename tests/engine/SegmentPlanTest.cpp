// The range plan on its own, including sizes at the edge of the 32-bit offsets, and the plan
// of the ranges a continued download lacks.
#include "engine/SegmentPlan.h"

#include <gtest/gtest.h>

namespace {

struct PlanCase {
    UINT nFileSize;
    UINT nThreads;
    std::vector<ByteRange> ranges;
};

class SegmentPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SegmentPlanTable, CutsTheFileAsPlanned) {
    const PlanCase& c = GetParam();
    EXPECT_EQ(PlanSegments(c.nFileSize, c.nThreads), c.ranges);
}

constexpr UINT kMaxSize = 2'147'483'647; // the largest size the offsets can hold

INSTANTIATE_TEST_SUITE_P(
    Plans, SegmentPlanTable,
    ::testing::Values(PlanCase{10, 3, {{0, 3}, {4, 7}, {8, 9}}},
                      PlanCase{100, 3, {{0, 33}, {34, 67}, {68, 99}}},
                      PlanCase{1000, 1, {{0, 999}}}, PlanCase{1, 1, {{0, 0}}},
                      PlanCase{11, 2, {{0, 5}, {6, 10}}}, PlanCase{12, 2, {{0, 6}, {7, 11}}},
                      PlanCase{10, 10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}}},
                      PlanCase{2, 10, {{0, 0}, {1, 1}}}, PlanCase{0, 4, {}},
                      PlanCase{kMaxSize, 2, {{0, 1'073'741'823}, {1'073'741'824, kMaxSize - 1}}},
                      PlanCase{kMaxSize, 1, {{0, kMaxSize - 1}}}));

// The connections of a continued download: in proportion to the missing bytes, each range cut
// as a whole file is; with more ranges than connections, the first ones planned and the rest
// waiting.
struct MissingCase {
    const char* name;
    std::vector<ByteRange> missing;
    UINT nThreads;
    std::vector<ByteRange> planned;
    std::vector<ByteRange> pending;
};

class MissingPlanTable : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingPlanTable, SharesTheConnectionsByTheBytesMissing) {
    const MissingCase& c = GetParam();
    const MissingPlan plan = PlanMissing(c.missing, c.nThreads);
    EXPECT_EQ(plan.planned, c.planned);
    EXPECT_EQ(plan.pending, c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, MissingPlanTable,
    ::testing::Values(
        MissingCase{"WholeFileAsAFreshDownload", {{0, 99}}, 3, {{0, 33}, {34, 67}, {68, 99}}, {}},
        // 300 bytes against 100: three connections for the first, one for the second.
        MissingCase{"ByTheirBytes",
                    {{0, 299}, {1000, 1099}},
                    4,
                    {{0, 100}, {101, 201}, {202, 299}, {1000, 1099}},
                    {}},
        MissingCase{"MoreRangesThanConnections",
                    {{0, 9}, {20, 29}, {40, 49}},
                    2,
                    {{0, 9}, {20, 29}},
                    {{40, 49}}},
        MissingCase{"NothingMissing", {}, 4, {}, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// What a continued download fetches: the gaps between the ranges its part file kept.
TEST(MissingRanges, AreTheGapsBetweenTheWrittenOnes) {
    EXPECT_EQ(MissingRanges({{0, 24}, {100, 159}}, 200),
              (std::vector<ByteRange>{{25, 99}, {160, 199}}));
    EXPECT_EQ(MissingRanges({}, 200), (std::vector<ByteRange>{{0, 199}}));
    EXPECT_EQ(MissingRanges({{0, 199}}, 200), std::vector<ByteRange>{});
}

} // namespace
