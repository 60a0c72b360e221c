// Links as real ones are: uneven, cut, silent, and servers that limit their connections. The
// download ends exact at every connection count, asks again only for what it lacks, and
// still fails, with the message, when the file changed between two tries.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestHttpServer.h"

#include <gmock/gmock.h>

#include <tuple>

namespace {

using Fault = LinkConditions::Fault;

constexpr std::size_t kLinkFileSize = 4 * 1024 * 1024;
constexpr std::size_t kSlowRate = 64 * 1024; // bytes a second: a crawl beside loopback

struct LinkCase {
    const char* name;
    void (*setUp)(LinkConditions& links);
    // From this many connections on, the links show the download more GETs than connections:
    // retries, slow pieces taken over, refused connections that try again.
    UINT nThreadsAskingMore;
};

const LinkCase kLinks[] = {
    // One connection in four at a crawl, two in ten.
    {"Uneven",
     [](LinkConditions& links) {
         links.SetRates({0, 0, 0, kSlowRate, 0, 0, 0, 0, 0, kSlowRate});
     },
     4},
    {"Resets",
     [](LinkConditions& links) {
         links.SetFaults({Fault::ResetHalfway, Fault::None, Fault::ResetHalfway});
     },
     1},
    {"SilentConnection", [](LinkConditions& links) { links.SetFaults({Fault::SilentHalfway}); }, 1},
    // Paced, so that the connections overlap and the fourth finds three being served.
    {"ThreeConnectionsAtOnce",
     [](LinkConditions& links) {
         links.SetConnectionLimit(3);
         links.SetRates({2 * 1024 * 1024});
     },
     4},
};

// The most body bytes the links may carry. A single connection asking its range again from
// the start after a cut would cost half the file, while what it had on its way past the cut
// stays well below that. Several connections also race slow pieces in the end game, and on a
// busy machine many pieces are slow; but no piece is fetched by more than two at once, so the
// links carry less than the file twice over.
std::size_t BodyBytesBound(UINT nThreads) {
    return nThreads == 1 ? kLinkFileSize + kLinkFileSize / 4 : 2 * kLinkFileSize;
}

class RealLinks : public DownloadFixture,
                  public ::testing::WithParamInterface<std::tuple<LinkCase, UINT>> {};

TEST_P(RealLinks, EndExactAndAskAgainOnlyForWhatIsMissing) {
    const auto& [link, nThreads] = GetParam();
    // A single connection that falls silent waits out the stall limit before its retry.
    const ScopedStallLimit stallLimit(std::chrono::seconds(1));
    const std::string content = MakeContent(kLinkFileSize);
    TestHttpServer server(content);
    link.setUp(server.Links());

    const DownloadOutcome outcome = Download(server.Url(), Folder(), nThreads);

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    EXPECT_LE(server.Links().BodyBytesSent(), BodyBytesBound(nThreads));
    if (nThreads >= link.nThreadsAskingMore) {
        EXPECT_GT(server.GetCount(), nThreads);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, RealLinks,
                         ::testing::Combine(::testing::ValuesIn(kLinks),
                                            ::testing::Values(1U, 4U, 10U)),
                         CaseAndConnectionsName());

// The retry of a reset range carries the probe's validator: a file replaced meanwhile is
// refused, never mixed in.
TEST_F(DownloadFixture, FileReplacedBetweenTwoTriesEndsInTheMessage) {
    const std::string first = MakeContent(200'000);
    TestHttpServer server(first);
    server.SetValidators("\"v1\"", "");
    server.Links().SetFaults({Fault::ResetHalfway});
    server.ReplaceAtGet({std::string(first.rbegin(), first.rend()), "\"v2\"", "", ""}, 1);
    WriteFileBytes(PathIn("file.bin"), "the old file");

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 1);

    ExpectOneErrorMessage(outcome);
    ASSERT_EQ(outcome.messages.size(), 1U);
    EXPECT_THAT(outcome.messages[0].informativeText,
                ::testing::HasSubstr("服务器上的文件已改变：ETag \"v1\" → \"v2\""));
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "the old file");
    EXPECT_EQ(server.GetCount(), 2U);
}

} // namespace
