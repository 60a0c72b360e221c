// The proxy build with another user's program on the proxy's port, one that relays nothing
// and answers every GET with forged bytes as a valid 206 of the origin's ETag: whatever the
// number of connections, no request reaches it, nothing of it is saved, and the download ends
// with the error message. With the proxy's policy installed one line on standard error names
// the owner; an entry point that installed nothing sends nothing either, and the message
// says that the check is missing.
#include "engine/HttpRequestSetup.h"
#include "platform/core/ProxyHooks.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/StrangerListener.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kForged[] = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-5/6\r\n"
                           "Accept-Ranges: bytes\r\nETag: \"origin\"\r\nContent-Length: 6\r\n"
                           "\r\nforged";

// The proxy the engine sends to, moved for one scope.
class ScopedProxyServer {
  public:
    explicit ScopedProxyServer(const std::string& address) : m_saved(LocalProxyServer()) {
        SetLocalProxyServerForTests(std::wstring(address.begin(), address.end()));
    }
    ScopedProxyServer(const ScopedProxyServer&) = delete;
    ScopedProxyServer& operator=(const ScopedProxyServer&) = delete;
    ~ScopedProxyServer() { SetLocalProxyServerForTests(m_saved); }

  private:
    std::wstring m_saved;
};

// Whether the entry point installed the proxy's policy, as the program does at start-up (the
// fixture does too), with what number of connections, and what the message says then.
struct StrangerCase {
    const char* name;
    bool bPolicy;
    UINT nConnections;
};

class StrangerProxyTest : public DownloadFixture,
                          public ::testing::WithParamInterface<StrangerCase> {
  protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        if (!GetParam().bPolicy) {
            SetProxyHooks({}); // an entry point that installs nothing
        }
    }
};

TEST_P(StrangerProxyTest, GetsNothingAndGivesNothing) {
    StrangerListener stranger("127.0.0.1", StrangerListener::kStranger, kForged);
    const std::string address = "127.0.0.1:" + std::to_string(stranger.Port());
    const ScopedProxyServer proxy(address);

    ::testing::internal::CaptureStderr();
    const DownloadOutcome outcome =
        Download("http://origin.invalid/file.bin?token=t0ken", Folder(), GetParam().nConnections);
    const std::string said = ::testing::internal::GetCapturedStderr();

    ASSERT_NO_FATAL_FAILURE(ExpectOneErrorMessage(outcome));
    EXPECT_EQ(stranger.Received(), "");
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")).find("forged"), std::string::npos);
    // The box says whose the port is, or that no one checked, as standard error does.
    const std::string why =
        GetParam().bPolicy
            ? address + " is held by uid 54321, not by this user, root or a system account; "
                        "nothing is sent there, and downloads through it fail"
            : "the check of who listens on " + address + " is missing; nothing is sent there";
    EXPECT_NE(outcome.messages.front().informativeText.find(why), std::string::npos)
        << outcome.messages.front().informativeText;
    // The owner's line once, then the download's own failure line.
    const std::string ownerLine = GetParam().bPolicy ? "torvane: " + why + "\n" : "";
    EXPECT_EQ(said.rfind(ownerLine, 0), 0u) << said;
    if (!ownerLine.empty()) {
        EXPECT_EQ(said.find(ownerLine, ownerLine.size()), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("torvane: http://origin.invalid/file.bin?token=t0ken: ", ownerLine.size()),
              ownerLine.size())
        << said;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, StrangerProxyTest,
    ::testing::Values(StrangerCase{"PolicyOneConnection", true, 1u},
                      StrangerCase{"PolicyFourConnections", true, 4u},
                      StrangerCase{"PolicyTenConnections", true, 10u},
                      StrangerCase{"NothingInstalledOneConnection", false, 1u},
                      StrangerCase{"NothingInstalledTenConnections", false, 10u}),
    [](const ::testing::TestParamInfo<StrangerCase>& param) { return param.param.name; });

} // namespace
