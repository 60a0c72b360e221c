// An address whose host is an international name reaches the server in the name's ASCII
// (IDNA) form whatever the locale: the test binary sets none, so it runs in the C locale, as
// the dialog does under LANG=C. Names under ".localhost" need no resolver: libcurl sends
// them to the loopback address itself. The proxy cases let the test server play the proxy,
// so that it sees the request line and Host header a proxy gets.
#include "engine/HttpRequestSetup.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestHttpServer.h"

#include <clocale>
#include <memory>
#include <optional>
#include <string>

namespace {

enum class Route {
    Direct,           // the direct build, no proxy
    EnvironmentProxy, // the direct build, through the proxy http_proxy names
    ProgramProxy,     // the proxy build, through the program's own proxy
};

// Names the server as the proxy of the route for the life of the object.
class ScopedRoute {
  public:
    ScopedRoute(Route route, const TestHttpServer& server)
        : m_savedProxy(LocalProxyServer()),
          m_address("127.0.0.1:" + std::to_string(server.Port())) {
        if (route == Route::EnvironmentProxy) {
            m_env.emplace("http_proxy", "http://" + m_address);
        } else if (route == Route::ProgramProxy) {
            SetLocalProxyServerForTests(std::wstring(m_address.begin(), m_address.end()));
        }
    }
    ScopedRoute(const ScopedRoute&) = delete;
    ScopedRoute& operator=(const ScopedRoute&) = delete;
    ~ScopedRoute() { SetLocalProxyServerForTests(m_savedProxy); }

  private:
    std::wstring m_savedProxy;
    std::string m_address; // ASCII: digits, dots and a colon
    std::optional<ScopedEnv> m_env;
};

class InternationalHost : public DownloadFixture, public ::testing::WithParamInterface<Route> {};

TEST_P(InternationalHost, IsSentInItsAsciiFormWhateverTheLocale) {
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    const std::string content = MakeContent(30'000);
    TestHttpServer server(content);
    const std::string port = std::to_string(server.Port());

    DownloadOutcome outcome;
    {
        const ScopedRoute route(GetParam(), server);
        outcome = Download("http://例子.localhost:" + port + "/file.bin", Folder(), 3);
    }

    ExpectSuccess(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
    ASSERT_EQ(server.Requests().size(), 1U + 3U);
    for (const TestHttpServer::Request& request : server.Requests()) {
        EXPECT_EQ(request.host, "xn--fsqu00a.localhost:" + port);
        if (GetParam() != Route::Direct) {
            EXPECT_EQ(request.head.find(request.method + " http://xn--fsqu00a.localhost:" + port +
                                        "/file.bin "),
                      0U)
                << request.head;
        }
    }
}

#ifdef TORVANE_TEST_THROUGH_PROXY
INSTANTIATE_TEST_SUITE_P(Routes, InternationalHost, ::testing::Values(Route::ProgramProxy));
#else
INSTANTIATE_TEST_SUITE_P(Routes, InternationalHost,
                         ::testing::Values(Route::Direct, Route::EnvironmentProxy));
#endif

} // namespace
