// A test binary that dies with its proxy running, whether killed, aborted or exited
// without destructors, leaves no proxy behind: its port is free again.
#include "tests/support/LocalProxy.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Death { Killed, Aborted, ExitedWithoutCleanUp };

constexpr auto kPortFreeLimit = std::chrono::seconds(5);
constexpr int kProxyStartLimitMs = 15000;

// What the child reports of the proxy it started.
struct StartedProxy {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

// In the forked child: starts a proxy, reports its process id and port, then dies as asked.
[[noreturn]] void RunProxyAndDie(int reportFd, Death death) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    try {
        const LocalProxy proxy;
        const StartedProxy started{proxy.Pid(), proxy.Port()};
        if (::write(reportFd, &started, sizeof started) != sizeof started) {
            std::_Exit(3);
        }
        switch (death) {
        case Death::Killed:
            for (;;) {
                ::pause(); // until the test kills this process
            }
        case Death::Aborted:
            std::abort();
        case Death::ExitedWithoutCleanUp:
            std::_Exit(0);
        }
    } catch (...) {
    }
    std::_Exit(3);
}

// The proxy as the child reported it; pid -1 when no report came in time.
StartedProxy ReadStartedProxy(int reportFd) {
    pollfd entry{reportFd, POLLIN, 0};
    StartedProxy started;
    if (::poll(&entry, 1, kProxyStartLimitMs) != 1 ||
        ::read(reportFd, &started, sizeof started) != sizeof started) {
        return {};
    }
    return started;
}

class ProxyOfADeadTest : public ::testing::TestWithParam<Death> {};

TEST_P(ProxyOfADeadTest, DiesWithItAndFreesThePort) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        RunProxyAndDie(fds[1], GetParam());
    }
    ::close(fds[1]);
    const StartedProxy started = ReadStartedProxy(fds[0]);
    ::close(fds[0]);
    if (GetParam() == Death::Killed) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_GT(started.pid, 0) << "the child could not start its proxy";

    const bool bFreed = LoopbackPortFreedWithin(started.port, kPortFreeLimit);
    if (!bFreed) {
        ::kill(started.pid, SIGKILL); // our own leftover: do not leave it to the next test
    }
    EXPECT_TRUE(bFreed) << "tinyproxy " << started.pid << " outlived the process that started it";
}

// Two proxies at once, as parallel test binaries have them, each on its own port.
TEST(LocalProxyTest, EachProxyHasAPortOfItsOwn) {
    const LocalProxy first;
    const LocalProxy second;
    EXPECT_NE(first.Port(), second.Port());
    EXPECT_EQ(first.Address(), "127.0.0.1:" + std::to_string(first.Port()));
    for (const LocalProxy* pProxy : {&first, &second}) {
        EXPECT_TRUE(IsListeningOnLoopback(pProxy->Port())) << pProxy->Address();
    }
}

INSTANTIATE_TEST_SUITE_P(Deaths, ProxyOfADeadTest,
                         ::testing::Values(Death::Killed, Death::Aborted,
                                           Death::ExitedWithoutCleanUp));

} // namespace
