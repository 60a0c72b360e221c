// The retry policy seen from the server's side, as a user meets it: a busy server's
// Retry-After is waited out before the range is asked again; a size probe turned away by a
// busy or failing server, or cut by a reset, is asked again as a range would be; a server
// that falls silent halfway through every answer ends the download after three stalls,
// however much each answer brought before it.
#include "engine/RetryPolicy.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestHttpServer.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <vector>

namespace {

using Mode = TestHttpServer::Mode;
using Refusal = TestHttpServer::Refusal;
using Request = TestHttpServer::Request;
using std::chrono::seconds;

// The requests of method the server received, in the order they arrived.
std::vector<Request> RequestsOf(const TestHttpServer& server, const char* pszMethod) {
    std::vector<Request> requests = server.Requests();
    requests.erase(
        std::remove_if(requests.begin(), requests.end(),
                       [&](const Request& request) { return request.method != pszMethod; }),
        requests.end());
    return requests;
}

// The download tests shorten the retry pauses, and with them the longest Retry-After honoured;
// these cases want the program's own.
class ProgramPauses : public DownloadFixture {
  protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        SetRetryPausesForTests(kFirstRetryPause, kLongestRetryPause);
    }
    void TearDown() override {
        SetRetryPausesForTests(m_savedFirst, m_savedLongest);
        DownloadFixture::TearDown();
    }

  private:
    // The fixture's pauses, as RetryPause gives them: the second retry's, and the longest.
    const std::chrono::milliseconds m_savedFirst = RetryPause(2, {});
    const std::chrono::milliseconds m_savedLongest = RetryPause(kMaxRetries + 30, {});
};

struct BusyCase {
    const char* name;
    const char* status;
};

void PrintTo(const BusyCase& busy, std::ostream* pOut) {
    *pOut << busy.name;
}

class BusyRanges : public ProgramPauses, public ::testing::WithParamInterface<BusyCase> {};

// One connection, so no other is served meanwhile: the range waits what the server asked,
// longer than the policy's own first pause (none) and second (half a second).
TEST_P(BusyRanges, AreAskedAgainNoSoonerThanRetryAfterSays) {
    const std::string content = MakeContent(100'000);
    TestHttpServer server(content);
    server.RefuseFirst("GET", 1, {GetParam().status, "1", false});

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 1);

    ExpectSuccess(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
    const std::vector<Request> gets = RequestsOf(server, "GET");
    ASSERT_EQ(gets.size(), 2U);
    EXPECT_EQ(gets[1].range, gets[0].range);
    EXPECT_GE(gets[1].arrival - gets[0].arrival, seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Statuses, BusyRanges,
                         ::testing::Values(BusyCase{"Unavailable", "503 Service Unavailable"},
                                           BusyCase{"TooMany", "429 Too Many Requests"}),
                         [](const ::testing::TestParamInfo<BusyCase>& param) {
                             return std::string(param.param.name);
                         });

struct ProbeRefusalCase {
    const char* name;
    Refusal refusal;
};

void PrintTo(const ProbeRefusalCase& refusal, std::ostream* pOut) {
    *pOut << refusal.name;
}

class ProbeRefusals : public DownloadFixture,
                      public ::testing::WithParamInterface<ProbeRefusalCase> {};

// The same table as a range's: the HEAD is asked again, and the download goes on.
TEST_P(ProbeRefusals, AreAskedAgainAsARangeWouldBe) {
    const std::string content = MakeContent(300'000);
    TestHttpServer server(content);
    server.RefuseFirst("HEAD", 2, GetParam().refusal);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 4);

    ExpectSuccess(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
    EXPECT_EQ(RequestsOf(server, "HEAD").size(), 3U);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ProbeRefusals,
    ::testing::Values(ProbeRefusalCase{"Unavailable", {"503 Service Unavailable", "1", false}},
                      ProbeRefusalCase{"TooMany", {"429 Too Many Requests", "", false}},
                      ProbeRefusalCase{"Timeout", {"408 Request Timeout", "", false}},
                      ProbeRefusalCase{"Internal", {"500 Internal Server Error", "", false}},
                      ProbeRefusalCase{"BadGateway", {"502 Bad Gateway", "", false}},
                      ProbeRefusalCase{"GatewayTimeout", {"504 Gateway Timeout", "", false}},
                      ProbeRefusalCase{"Reset", {"", "", true}}),
    [](const ::testing::TestParamInfo<ProbeRefusalCase>& param) {
        return std::string(param.param.name);
    });

class BusyProbe : public ProgramPauses, public ::testing::WithParamInterface<UINT> {};

// A server briefly overloaded, or one that limits each client's first request: at every
// connection count the HEAD is asked again once its Retry-After has passed.
TEST_P(BusyProbe, WaitsOutRetryAfterAtEveryConnectionCount) {
    const std::string content = MakeContent(300'000);
    TestHttpServer server(content);
    server.RefuseFirst("HEAD", 1, {"503 Service Unavailable", "1", false});

    const DownloadOutcome outcome = Download(server.Url(), Folder(), GetParam());

    ExpectSuccess(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
    const std::vector<Request> heads = RequestsOf(server, "HEAD");
    ASSERT_EQ(heads.size(), 2U);
    EXPECT_GE(heads[1].arrival - heads[0].arrival, seconds(1));
}

INSTANTIATE_TEST_SUITE_P(Connections, BusyProbe, ::testing::Values(1U, 4U, 10U),
                         [](const ::testing::TestParamInfo<UINT>& param) {
                             return std::to_string(param.param) + "Connections";
                         });

// A server that is always busy: the probe's retries are bounded as a range's, and the
// message says how many were made.
TEST_F(DownloadFixture, ProbeOfAServerAlwaysBusyEndsAfterItsRetries) {
    TestHttpServer server(MakeContent(1000));
    server.RefuseFirst("HEAD", 1000, {"503 Service Unavailable", "", false});

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 4);

    ExpectOneErrorMessage(outcome);
    ASSERT_EQ(outcome.messages.size(), 1U);
    EXPECT_THAT(outcome.messages[0].informativeText,
                ::testing::HasSubstr("服务器回答：503 Service Unavailable"));
    EXPECT_THAT(outcome.messages[0].informativeText, ::testing::HasSubstr("（已重试 5 次）"));
    EXPECT_EQ(RequestsOf(server, "HEAD").size(), 1U + kMaxRetries);
    EXPECT_TRUE(FolderEntries(Folder()).isEmpty());
}

// Every answer brings half of what it was asked for, then falls silent: each try is progress,
// but the stalls are counted all the same. Three stalls end the download, as a server silent
// on every connection from the start does, instead of a dozen that each brought half the rest.
class SilentHalfway : public DownloadFixture, public ::testing::WithParamInterface<UINT> {};

TEST_P(SilentHalfway, EndsAfterThreeStallsWhateverEachBrought) {
    const ScopedStallLimit stallLimit(seconds(1));
    auto server =
        std::make_unique<TestHttpServer>(MakeContent(8 * 1024 * 1024), Mode::StallMidBody);
    TestHost host(server->Url(), Folder(), GetParam());
    ASSERT_TRUE(Start(host));

    // Three stalls take three seconds; a stall count that progress starts again takes seven
    // or more, each asking for half of what is left.
    const bool bEnded = host.WaitForEnableCall(seconds(20));
    if (!bEnded) {
        server.reset(); // its connections close, so the workers and the controller end
    }
    const DownloadOutcome outcome = Finish(host);

    EXPECT_TRUE(bEnded) << "the stalls did not end the download";
    ExpectOneErrorMessage(outcome);
    ASSERT_EQ(outcome.messages.size(), 1U);
    EXPECT_THAT(outcome.messages[0].informativeText, ::testing::HasSubstr("服务器停止发送"));
    EXPECT_THAT(outcome.messages[0].informativeText, ::testing::HasSubstr("（已重试 2 次）"));
    // Three tries of each connection's range; one that progress starts again asks again and
    // again, each time for half of what is left.
    if (server) {
        EXPECT_LE(server->GetCount(), 3U * GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, SilentHalfway, ::testing::Values(1U, 4U),
                         [](const ::testing::TestParamInfo<UINT>& param) {
                             return std::to_string(param.param) + "Connections";
                         });

} // namespace
