// A test binary that dies with its proxy running, whether killed, aborted or exited
// without destructors, leaves 127.0.0.1:8888 free for the next run.
#include "tests/support/LocalProxy.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Death { Killed, Aborted, ExitedWithoutCleanUp };

constexpr auto kPortFreeLimit = std::chrono::seconds(5);
constexpr int kProxyStartLimitMs = 15000;

// In the forked child: starts a proxy, reports its process id, then dies as asked.
[[noreturn]] void RunProxyAndDie(int reportFd, Death death) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    try {
        const LocalProxy proxy;
        const pid_t proxyPid = proxy.Pid();
        if (::write(reportFd, &proxyPid, sizeof proxyPid) != sizeof proxyPid) {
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

// The proxy's process id as the child reported it, or -1 when none came in time.
pid_t ReadProxyPid(int reportFd) {
    pollfd entry{reportFd, POLLIN, 0};
    pid_t proxyPid = -1;
    if (::poll(&entry, 1, kProxyStartLimitMs) != 1 ||
        ::read(reportFd, &proxyPid, sizeof proxyPid) != sizeof proxyPid) {
        return -1;
    }
    return proxyPid;
}

bool PortFreeWithin(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int fd = ConnectToLoopback(LocalProxy::kPort);
        if (fd < 0) {
            return true;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    const pid_t proxyPid = ReadProxyPid(fds[0]);
    ::close(fds[0]);
    if (GetParam() == Death::Killed) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_GT(proxyPid, 0) << "the child could not start its proxy";

    const bool bFreed = PortFreeWithin(kPortFreeLimit);
    if (!bFreed) {
        ::kill(proxyPid, SIGKILL); // our own leftover: do not leave it to the next test
    }
    EXPECT_TRUE(bFreed) << "tinyproxy " << proxyPid << " outlived the process that started it";
    EXPECT_NO_THROW(LocalProxy{}); // and a new one can take the port
}

INSTANTIATE_TEST_SUITE_P(Deaths, ProxyOfADeadTest,
                         ::testing::Values(Death::Killed, Death::Aborted,
                                           Death::ExitedWithoutCleanUp));

} // namespace
