// The retry policy seen from the server's side, as a user meets it: a busy server's
// Retry-After is waited out before the range is asked again.
#include "engine/RetryPolicy.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/TestHttpServer.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Request = TestHttpServer::Request;
using std::chrono::seconds;

// The GETs the server received, in the order they arrived.
std::vector<Request> GetsOf(const TestHttpServer& server) {
    std::vector<Request> gets = server.Requests();
    gets.erase(std::remove_if(gets.begin(), gets.end(),
                              [](const Request& request) { return request.method != "GET"; }),
               gets.end());
    return gets;
}

struct BusyCase {
    const char* name;
    const char* status;
};

// The download tests shorten the retry pauses, and with them the longest Retry-After honoured;
// these cases want the program's own.
class BusyRanges : public DownloadFixture, public ::testing::WithParamInterface<BusyCase> {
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

// One connection, so no other is served meanwhile: the range waits what the server asked,
// longer than the policy's own first pause (none) and second (half a second).
TEST_P(BusyRanges, AreAskedAgainNoSoonerThanRetryAfterSays) {
    const std::string content = MakeContent(100'000);
    TestHttpServer server(content);
    server.RefuseFirst("GET", 1, {GetParam().status, "2", false});

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 1);

    ExpectSuccess(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
    const std::vector<Request> gets = GetsOf(server);
    ASSERT_EQ(gets.size(), 2U);
    EXPECT_EQ(gets[1].range, gets[0].range);
    EXPECT_GE(gets[1].arrival - gets[0].arrival, seconds(2));
}

INSTANTIATE_TEST_SUITE_P(Statuses, BusyRanges,
                         ::testing::Values(BusyCase{"Unavailable", "503 Service Unavailable"},
                                           BusyCase{"TooMany", "429 Too Many Requests"}),
                         [](const ::testing::TestParamInfo<BusyCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
