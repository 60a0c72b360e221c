// tinyproxy's messages reach the descriptor it is given, whatever its number (a process run
// with standard error closed gets 2 for the next descriptor it opens), and a child reaped
// by someone else counts as ended.
#include "platform/proxy/TinyproxyProcess.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr auto kExitLimit = std::chrono::seconds(10);

// All that can be read from fd until every writer has closed it.
std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(TinyproxyProcessTest, MessagesReachAnOutputNumberedTwo) {
    const char* pszTinyproxy = TinyproxyProcess::FindExecutable();
    ASSERT_NE(pszTinyproxy, nullptr)
        << "tinyproxy is not installed (apt-get install tinyproxy-bin)";
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    TinyproxyProcess proxy;
    {
        // Standard error closed for a moment, so the output takes its number.
        const int savedError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ASSERT_GE(savedError, 0);
        ::close(STDERR_FILENO);
        const int output = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 0);
        const std::string strFailure =
            output == STDERR_FILENO
                ? proxy.Start(pszTinyproxy, "/nonexistent/tinyproxy.conf", output)
                : "the output did not get number 2";
        ::dup2(savedError, STDERR_FILENO);
        ::close(savedError);
        ASSERT_EQ(strFailure, "");
    }
    ::close(fds[1]);
    ASSERT_TRUE(WaitUntil([&proxy] { return proxy.HasExited(); }, kExitLimit,
                          std::chrono::milliseconds(10)))
        << "tinyproxy did not exit";
    const std::string said = ReadToEnd(fds[0]);
    ::close(fds[0]);
    EXPECT_NE(said.find("/nonexistent/tinyproxy.conf"), std::string::npos) << said;
}

// A child that someone else reaped (waitpid then fails with ECHILD) has ended: it must not
// be waited for, nor its number, which another process may have by now, be signalled.
TEST(TinyproxyProcessTest, AChildReapedElsewhereHasEnded) {
    const char* pszTinyproxy = TinyproxyProcess::FindExecutable();
    ASSERT_NE(pszTinyproxy, nullptr)
        << "tinyproxy is not installed (apt-get install tinyproxy-bin)";
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(nullFd, 0);
    TinyproxyProcess proxy;
    ASSERT_EQ(proxy.Start(pszTinyproxy, "/nonexistent/tinyproxy.conf", nullFd), "");
    ::close(nullFd);
    int status = 0;
    ASSERT_EQ(::waitpid(proxy.Pid(), &status, 0), proxy.Pid());
    EXPECT_TRUE(proxy.HasExited());
    EXPECT_EQ(proxy.Pid(), -1);
}

} // namespace
