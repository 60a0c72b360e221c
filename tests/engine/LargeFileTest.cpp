// Files past 2^31 and 2^32 bytes, served from content computed from the offset, so that a
// byte written at the wrong place or not at all is caught: each arrives whole, every range
// is asked for with its 64-bit bounds, and the status bar shows the share written along the
// way and 100% only at the end.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/GeneratedFileServer.h"
#include "tests/support/WaitUntil.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

constexpr std::uint64_t kPast2To31 = (std::uint64_t{1} << 31) + 4099;
constexpr std::uint64_t kPast2To32 = (std::uint64_t{1} << 32) + 12345;
// A download of a few GiB through loopback, checked byte by byte, under a sanitizer.
constexpr std::chrono::minutes kLargeCaseLimit{4};

class LargeFileTest : public DownloadFixture {
  protected:
    LargeFileTest() : DownloadFixture(kLargeCaseLimit) {}
    ~LargeFileTest() override { QFile::remove(QString::fromStdString(PathIn("large.bin"))); }

    // Runs the download to its end, however long the transfer takes.
    DownloadOutcome DownloadAll(TestHost& host) {
        EXPECT_TRUE(host.WaitForEnableCall(kLargeCaseLimit)) << "the download did not end";
        return Finish(host);
    }
};

struct LargeCase {
    std::uint64_t nSize;
    UINT nThreads;
};

class LargeFiles : public LargeFileTest, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeFiles, ArriveWhole) {
    const LargeCase& c = GetParam();
    GeneratedFileServer server(c.nSize);
    TestHost host(server.Url(), Folder(), c.nThreads);
    ASSERT_TRUE(Start(host));

    ExpectSuccess(DownloadAll(host));

    EXPECT_EQ(FirstWrongByte(PathIn("large.bin"), c.nSize), std::nullopt);
    const std::vector<std::string> ranges = server.SortedRanges();
    // One per connection at first; a connection done early takes over half of a slower one's.
    ASSERT_GE(ranges.size(), c.nThreads);
    EXPECT_EQ(ranges.front().rfind("bytes=0-", 0), 0u) << ranges.front();
    // Appended: GCC 12 warns wrongly (-Wrestrict) of "-" + std::string at -O2.
    const std::string lastRange = std::string("-").append(std::to_string(c.nSize - 1));
    EXPECT_NE(std::find_if(ranges.begin(), ranges.end(),
                           [&](const std::string& range) {
                               return range.size() > lastRange.size() &&
                                      range.compare(range.size() - lastRange.size(),
                                                    lastRange.size(), lastRange) == 0;
                           }),
              ranges.end());
}

#ifdef TORVANE_TEST_THROUGH_PROXY
// Through tinyproxy every byte is copied once more: one case, past 2^32, is enough there.
INSTANTIATE_TEST_SUITE_P(Sizes, LargeFiles, ::testing::Values(LargeCase{kPast2To32, 4}));
#else
INSTANTIATE_TEST_SUITE_P(Sizes, LargeFiles,
                         ::testing::Values(LargeCase{kPast2To31, 1}, LargeCase{kPast2To31, 4},
                                           LargeCase{kPast2To31, 10}, LargeCase{kPast2To32, 4},
                                           LargeCase{kPast2To32, 10}));
#endif

// One connection past 2^32: the bytes count as they are written, so the status bar moves
// while the one range is still coming, and reads 100% only once the file is whole.
TEST_F(LargeFileTest, ShowsTheShareWrittenMidWayAndTheWholeAtTheEnd) {
    GeneratedFileServer server(kPast2To32);
    server.HoldAt(kPast2To32 / 2);
    TestHost host(server.Url(), Folder(), 1);
    ASSERT_TRUE(Start(host));

    // A download that ends, as one that fails at once does, never reaches the hold point.
    const auto ended = [&] { return !host.EnableCalls().empty(); };
    const bool bHeld =
        WaitUntil([&] { return server.WaitUntilHeld(std::chrono::milliseconds(0)) || ended(); },
                  kLargeCaseLimit, std::chrono::milliseconds(20));
    // The share written stops just short of the half: the last chunk short of a whole one
    // waits in memory for more bytes.
    const bool bMidWay =
        bHeld && !ended() &&
        WaitUntil([&] { return host.Progress() == "下载进度: 49%"; }, std::chrono::seconds(10));
    const std::string midWay = host.Progress();
    server.Release();
    const DownloadOutcome outcome = DownloadAll(host);

    EXPECT_TRUE(bMidWay) << "mid-way the status bar read \"" << midWay << "\"";
    ExpectSuccess(outcome);
    EXPECT_EQ(FirstWrongByte(PathIn("large.bin"), kPast2To32), std::nullopt);
}

} // namespace
