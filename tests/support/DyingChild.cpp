#include "tests/support/DyingChild.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void RunAndDie(int reportFd, const std::function<StartedInChild()>& start,
                            Death death) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    try {
        const StartedInChild started = start();
        if (::write(reportFd, &started, sizeof started) != sizeof started) {
            std::_Exit(3);
        }
    } catch (...) {
        std::_Exit(3);
    }
    switch (death) {
    case Death::Killed:
        for (;;) {
            ::pause(); // until the parent kills this process
        }
    case Death::Aborted:
        std::abort();
    case Death::ExitedWithoutCleanUp:
        std::_Exit(0);
    }
    std::_Exit(3);
}

StartedInChild ReadReport(int reportFd, std::chrono::milliseconds limit) {
    pollfd entry{reportFd, POLLIN, 0};
    StartedInChild started;
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1 ||
        ::read(reportFd, &started, sizeof started) != sizeof started) {
        return {};
    }
    return started;
}

} // namespace

StartedInChild StartInDyingChild(const std::function<StartedInChild()>& start, Death death,
                                 std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        RunAndDie(fds[1], start, death);
    }
    ::close(fds[1]);
    const StartedInChild started = child > 0 ? ReadReport(fds[0], limit) : StartedInChild{};
    ::close(fds[0]);
    if (child > 0) {
        if (death == Death::Killed || started.pid <= 0) {
            ::kill(child, SIGKILL);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return started;
}
