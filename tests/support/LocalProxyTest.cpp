// A test binary that dies with its proxy or another user's listener running, whether killed,
// aborted or exited without destructors, leaves neither behind: its port is free again. Two
// proxies of one binary are each its own.
#include "tests/support/LocalProxy.h"
#include "tests/support/DyingChild.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto kPortFreeLimit = std::chrono::seconds(5);
constexpr auto kProxyStartLimit = std::chrono::seconds(15);

// What the dying binary runs: the test proxy, or another user's listener (which a change of
// user could have cut loose from it).
enum class Kind { Proxy, Stranger };

std::string CaseName(const std::tuple<Kind, Death>& param) {
    const char* const deaths[] = {"Killed", "Aborted", "ExitedWithoutCleanUp"};
    return std::string(std::get<Kind>(param) == Kind::Stranger ? "Stranger" : "Proxy") +
           deaths[static_cast<int>(std::get<Death>(param))];
}

class ListenerOfADeadTest : public ::testing::TestWithParam<std::tuple<Kind, Death>> {};

TEST_P(ListenerOfADeadTest, DiesWithItAndFreesThePort) {
    const auto [kind, death] = GetParam();
    const std::vector<std::string> arguments =
        kind == Kind::Stranger ? std::vector<std::string>{"stranger"} : std::vector<std::string>{};
    const StartedInChild started =
        StartInDyingChild(TORVANE_DYING_PROXY_OWNER, arguments, death, kProxyStartLimit);
    ASSERT_GT(started.pid, 0) << "the child could not start its listener";

    const bool bFreed = LoopbackPortFreedWithin(started.port, kPortFreeLimit);
    if (!bFreed) {
        ::kill(started.pid, SIGKILL); // our own leftover: do not leave it to the next test
    }
    EXPECT_TRUE(bFreed) << "listener " << started.pid << " outlived the process that started it";
}

// The first line of the answer to a GET of the discard port's path sent through the proxy:
// nothing serves there, so the proxy answers itself, after logging the request line.
std::string AskThrough(const LocalProxy& proxy, const std::string& strPath) {
    const std::string answer = GetThroughProxy(proxy.Port(), "http://127.0.0.1:9" + strPath);
    return answer.substr(0, answer.find('\r'));
}

// Two proxies at once, as parallel test binaries have them, each its own: what is sent to
// one is seen by that one alone.
TEST(LocalProxyTest, EachProxyServesItsOwnTestAlone) {
    std::optional<LocalProxy> first;
    std::optional<LocalProxy> second;
    {
        const Watchdog watchdog(2 * kProxyStartLimit, "two test proxies starting");
        first.emplace();
        second.emplace();
    }
    EXPECT_EQ(first->Address(), "127.0.0.1:" + std::to_string(first->Port()));
    {
        const Watchdog watchdog(kProxyStartLimit, "asking through two test proxies");
        EXPECT_NE(AskThrough(*first, "/sent-to-first").find("HTTP/1."), std::string::npos);
        EXPECT_NE(AskThrough(*second, "/sent-to-second").find("HTTP/1."), std::string::npos);
    }
    for (const auto& [pProxy, pszOwn, pszOther] :
         {std::tuple{&*first, "/sent-to-first", "/sent-to-second"},
          std::tuple{&*second, "/sent-to-second", "/sent-to-first"}}) {
        const std::string log = pProxy->Log();
        EXPECT_NE(log.find(pszOwn), std::string::npos) << pProxy->Address() << ": " << log;
        EXPECT_EQ(log.find(pszOther), std::string::npos) << pProxy->Address() << ": " << log;
    }
    const Watchdog watchdog(kPortFreeLimit, "two test proxies stopping");
    first.reset();
    second.reset();
}

INSTANTIATE_TEST_SUITE_P(Deaths, ListenerOfADeadTest,
                         ::testing::Combine(::testing::Values(Kind::Proxy, Kind::Stranger),
                                            ::testing::Values(Death::Killed, Death::Aborted,
                                                              Death::ExitedWithoutCleanUp)),
                         [](const auto& testInfo) { return CaseName(testInfo.param); });

} // namespace
