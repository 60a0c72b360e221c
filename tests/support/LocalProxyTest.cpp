// A test binary that dies with its proxy running, whether killed, aborted or exited
// without destructors, leaves no proxy behind: its port is free again.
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
#include <unistd.h>

namespace {

constexpr auto kPortFreeLimit = std::chrono::seconds(5);
constexpr auto kProxyStartLimit = std::chrono::seconds(15);

class ProxyOfADeadTest : public ::testing::TestWithParam<Death> {};

TEST_P(ProxyOfADeadTest, DiesWithItAndFreesThePort) {
    const StartedInChild started = StartInDyingChild(
        [] {
            static const LocalProxy proxy; // lives until the child dies
            return StartedInChild{proxy.Pid(), proxy.Port()};
        },
        GetParam(), kProxyStartLimit);
    ASSERT_GT(started.pid, 0) << "the child could not start its proxy";

    const bool bFreed = LoopbackPortFreedWithin(started.port, kPortFreeLimit);
    if (!bFreed) {
        ::kill(started.pid, SIGKILL); // our own leftover: do not leave it to the next test
    }
    EXPECT_TRUE(bFreed) << "tinyproxy " << started.pid << " outlived the process that started it";
}

// Two proxies at once, as parallel test binaries have them, each on its own port.
TEST(LocalProxyTest, EachProxyHasAPortOfItsOwn) {
    std::optional<LocalProxy> first;
    std::optional<LocalProxy> second;
    {
        const Watchdog watchdog(2 * kProxyStartLimit, "two test proxies starting");
        first.emplace();
        second.emplace();
    }
    EXPECT_NE(first->Port(), second->Port());
    EXPECT_EQ(first->Address(), "127.0.0.1:" + std::to_string(first->Port()));
    for (const LocalProxy* pProxy : {&*first, &*second}) {
        EXPECT_TRUE(IsListeningOnLoopback(pProxy->Port())) << pProxy->Address();
    }
    const Watchdog watchdog(kPortFreeLimit, "two test proxies stopping");
    first.reset();
    second.reset();
}

INSTANTIATE_TEST_SUITE_P(Deaths, ProxyOfADeadTest,
                         ::testing::Values(Death::Killed, Death::Aborted,
                                           Death::ExitedWithoutCleanUp));

} // namespace
