// The proxy build with another user's program on the proxy's port, one that relays nothing
// and answers every GET with forged bytes as a valid 206 of the origin's ETag: whatever the
// number of connections, no request reaches it, nothing of it is saved, one line on
// standard error names its owner, and the download ends with the error message.
#include "engine/HttpRequestSetup.h"
#include "platform/core/ProxyHooks.h"
#include "platform/proxy/LocalProxy.h"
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

// The program installs the proxy's policy at start-up; the engine's tests install it here.
class StrangerProxyTest : public DownloadFixture, public ::testing::WithParamInterface<UINT> {
  protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        InstallProxyPolicy();
    }
    void TearDown() override {
        SetProxyHooks({});
        DownloadFixture::TearDown();
    }
};

TEST_P(StrangerProxyTest, GetsNothingAndGivesNothing) {
    StrangerListener stranger("127.0.0.1", StrangerListener::kStranger, kForged);
    const std::string address = "127.0.0.1:" + std::to_string(stranger.Port());
    const ScopedProxyServer proxy(address);

    ::testing::internal::CaptureStderr();
    const DownloadOutcome outcome =
        Download("http://origin.invalid/file.bin?token=t0ken", Folder(), GetParam());
    const std::string said = ::testing::internal::GetCapturedStderr();

    ASSERT_NO_FATAL_FAILURE(ExpectOneErrorMessage(outcome));
    // The box says whose the port is, as the line on standard error does.
    EXPECT_NE(outcome.messages.front().informativeText.find(address + " is held by uid 54321"),
              std::string::npos)
        << outcome.messages.front().informativeText;
    EXPECT_EQ(stranger.Received(), "");
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")).find("forged"), std::string::npos);
    // The owner's line once, then the download's own failure line.
    const std::string ownerLine = "torvane: " + address +
                                  " is held by uid 54321, not by this user, root or a system "
                                  "account; nothing is sent there, and downloads through it fail\n";
    EXPECT_EQ(said.rfind(ownerLine, 0), 0u) << said;
    EXPECT_EQ(said.find(ownerLine, ownerLine.size()), std::string::npos) << said;
    EXPECT_EQ(said.find("torvane: http://origin.invalid/file.bin?token=t0ken: ", ownerLine.size()),
              ownerLine.size())
        << said;
}

INSTANTIATE_TEST_SUITE_P(Connections, StrangerProxyTest, ::testing::Values(1u, 4u, 10u));

} // namespace
