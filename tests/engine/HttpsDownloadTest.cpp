// Downloads over https from a local TLS server whose certificate authority the test makes.
// A trusted certificate gives the server's bytes, directly and, in the proxy build, through
// the proxy's CONNECT tunnel; a certificate nobody trusted vouches for, or one for another
// name, ends with the error message before the target is touched; a plain http URL that
// redirects to https is followed.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TlsFront.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char* kOurAddress = "IP:127.0.0.1";

class HttpsDownload : public DownloadFixture {
  protected:
    const TestCertificateAuthority& Trusted() const { return m_trusted.Authority(); }

    // Fails the test unless the requests reached the server through an opaque tunnel: the
    // proxy's CONNECT in the proxy build, a direct connection otherwise.
    static void ExpectTunnelledAsBuilt([[maybe_unused]] const TlsFront& front,
                                       const TestHttpServer& server) {
#ifdef TORVANE_TEST_THROUGH_PROXY
        const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(front.Port());
        EXPECT_NE(ProxyLog().find(connect), std::string::npos) << ProxyLog();
#endif
        EXPECT_FALSE(server.Requests().empty());
        for (const TestHttpServer::Request& request : server.Requests()) {
            EXPECT_EQ(request.head.find("X-Tinyproxy:"), std::string::npos) << request.head;
        }
    }

  private:
    ScopedTrustedAuthority m_trusted;
};

class TrustedHttps : public HttpsDownload, public ::testing::WithParamInterface<UINT> {};

TEST_P(TrustedHttps, WritesTheServersBytes) {
    const std::string content = MakeContent(1024 * 1024 + 3);
    TestHttpServer server(content);
    const TlsFront front(Trusted().Issue(kOurAddress), server.Port());

    const DownloadOutcome outcome = Download(front.Url(), Folder(), GetParam());

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    EXPECT_GE(server.SortedRanges().size(), GetParam());
    ExpectTunnelledAsBuilt(front, server);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, TrustedHttps, ::testing::Values(1, 4, 10));

enum class Untrusted { SelfSigned, UnknownAuthority, OtherName };

class UntrustedHttps : public HttpsDownload, public ::testing::WithParamInterface<Untrusted> {
  protected:
    ServerIdentity Identity() const {
        switch (GetParam()) {
        case Untrusted::SelfSigned:
            return MakeSelfSigned(kOurAddress);
        case Untrusted::UnknownAuthority:
            return TestCertificateAuthority().Issue(kOurAddress);
        case Untrusted::OtherName:
            return Trusted().Issue("DNS:other.test");
        }
        return {};
    }
};

TEST_P(UntrustedHttps, EndsWithTheErrorMessageBeforeTheTarget) {
    TestHttpServer server(MakeContent(10'000));
    const TlsFront front(Identity(), server.Port());
    WriteFileBytes(PathIn("file.bin"), "keep me");

    const DownloadOutcome outcome = Download(front.Url(), Folder(), 3);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "keep me");
    EXPECT_TRUE(server.Requests().empty()); // not one request went over the refused link
}

INSTANTIATE_TEST_SUITE_P(Certificates, UntrustedHttps,
                         ::testing::Values(Untrusted::SelfSigned, Untrusted::UnknownAuthority,
                                           Untrusted::OtherName));

TEST_F(HttpsDownload, PlainUrlRedirectedToHttpsIsFollowed) {
    const std::string content = MakeContent(200'001);
    TestHttpServer server(content);
    const TlsFront front(Trusted().Issue(kOurAddress), server.Port());
    TestHttpServer redirector("", TestHttpServer::Mode::RedirectAway);
    redirector.SetRedirectTarget(front.Url("/file.bin"));

    const DownloadOutcome outcome = Download(redirector.Url("/typed.bin"), Folder(), 4);

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("typed.bin"))), Sha256Hex(content));
    // Only the size probe: the ranges go straight to the address it ended at.
    EXPECT_EQ(redirector.Requests().size(), 1u);
    // Every planned range went there; a busy machine may add the back halves of slow ones.
    const std::vector<std::string> ranges = server.SortedRanges();
    for (const std::string& planned : PlannedRangeHeaders(content.size(), 4)) {
        EXPECT_TRUE(std::binary_search(ranges.begin(), ranges.end(), planned)) << planned;
    }
    ExpectRoutedAsBuilt(redirector);
    ExpectTunnelledAsBuilt(front, server);
}

} // namespace
