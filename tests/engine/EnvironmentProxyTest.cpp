// The direct build honours the proxy the user's environment names, as curl reads it:
// http_proxy for http (never HTTP_PROXY, which a web server's CGI environment lets a
// client set), https_proxy or HTTPS_PROXY for https, and no_proxy or NO_PROXY naming the
// hosts that are reached directly. A real tinyproxy on a free port plays the company's
// proxy. The variables are the process's, so these cases live in the direct build's
// download tests, which run one at a time, and set them before any thread that reads them
// starts and put them back after the last has ended.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TlsFront.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every variable libcurl reads for a proxy; a case sets some, the rest are emptied (which
// libcurl takes as unset), so what the machine's environment holds does not count.
constexpr std::array<const char*, 8> kProxyVariables = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                        "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                                        "no_proxy",    "NO_PROXY"};

struct EnvironmentCase {
    const char* name;
    bool bHttps;
    std::vector<const char*> proxyVariables; // each names the test's proxy
    const char* pszNoProxyVariable;          // names 127.0.0.1 when not null
    bool bThroughProxy;
};

class EnvironmentProxy : public DownloadFixture,
                         public ::testing::WithParamInterface<EnvironmentCase> {
  protected:
    // Sets the case's variables for the life of the fixture: the proxy's address in its
    // proxy variables, 127.0.0.1 in its no-proxy variable, nothing in the others.
    void SetEnvironment(const std::string& proxyUrl) {
        const EnvironmentCase& c = GetParam();
        for (const char* pszName : kProxyVariables) {
            std::string value;
            for (const char* pszProxyName : c.proxyVariables) {
                if (std::string(pszProxyName) == pszName) {
                    value = proxyUrl;
                }
            }
            if (c.pszNoProxyVariable != nullptr && std::string(c.pszNoProxyVariable) == pszName) {
                value = "127.0.0.1";
            }
            m_env.push_back(std::make_unique<ScopedEnv>(pszName, value));
        }
    }

  private:
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

TEST_P(EnvironmentProxy, RoutesAsCurlReadsTheVariables) {
    const EnvironmentCase& c = GetParam();
    const LocalProxy companyProxy;
    SetEnvironment("http://" + companyProxy.Address());
    const ScopedTrustedAuthority trusted;
    const std::string content = MakeContent(200 * 1024 + 1);
    TestHttpServer server(content);
    std::optional<TlsFront> front;
    if (c.bHttps) {
        front.emplace(trusted.Authority().Issue("IP:127.0.0.1"), server.Port());
    }
    const std::string url = c.bHttps ? front->Url() : server.Url();
    const std::string target =
        "127.0.0.1:" + std::to_string(c.bHttps ? front->Port() : server.Port());

    const DownloadOutcome outcome = Download(url, Folder(), 3);

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    // The proxy logs each request line: the plain GETs and HEAD, or the https CONNECTs.
    const std::string log = companyProxy.Log();
    EXPECT_EQ(log.find(target) != std::string::npos, c.bThroughProxy) << log;
    if (c.bThroughProxy && c.bHttps) {
        EXPECT_NE(log.find("CONNECT " + target), std::string::npos) << log;
    }
    ASSERT_FALSE(server.Requests().empty());
    for (const TestHttpServer::Request& request : server.Requests()) {
        // The proxy marks what it forwards in plain http; a tunnel carries nothing of its own.
        const bool bMarked = request.head.find("X-Tinyproxy:") != std::string::npos;
        EXPECT_EQ(bMarked, c.bThroughProxy && !c.bHttps) << request.head;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentProxy,
    ::testing::Values(
        EnvironmentCase{"HttpProxy", false, {"http_proxy"}, nullptr, true},
        EnvironmentCase{"UpperCaseHttpProxyIgnored", false, {"HTTP_PROXY"}, nullptr, false},
        EnvironmentCase{"HttpsProxy", true, {"https_proxy"}, nullptr, true},
        EnvironmentCase{"UpperCaseHttpsProxy", true, {"HTTPS_PROXY"}, nullptr, true},
        EnvironmentCase{"HttpProxyNotForHttps", true, {"http_proxy"}, nullptr, false},
        EnvironmentCase{"NoProxyNamesTheHost", false, {"http_proxy"}, "no_proxy", false},
        EnvironmentCase{"UpperCaseNoProxy", true, {"https_proxy"}, "NO_PROXY", false},
        EnvironmentCase{"NoVariables", false, {}, nullptr, false}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& param) { return param.param.name; });

} // namespace
