#include "platform/core/TinyproxyProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kStopLimit = std::chrono::seconds(2);

// Runs in the forked child, so only async-signal-safe calls until exec.
[[noreturn]] void ExecTied(pid_t parent, int outputFd, const char* const argv[]) {
    // Killed when the thread that forked it ends: the main thread, so the process. Should the
    // parent have died before that took hold, the child must not run on unowned.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent ||
        ::dup2(outputFd, STDOUT_FILENO) < 0 || ::dup2(outputFd, STDERR_FILENO) < 0) {
        ::_exit(127);
    }
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
}

} // namespace

const char* TinyproxyProcess::FindExecutable() {
    for (const char* path : {"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return nullptr;
}

std::string TinyproxyProcess::Start(const char* pszExecutable, const std::string& strConfig,
                                    int outputFd) {
    Stop();
    if (::gettid() != ::getpid()) {
        return "not on the main thread, whose end would stop it";
    }
    // -d keeps tinyproxy in the foreground: the process forked here is the proxy itself.
    const char* const argv[] = {pszExecutable, "-d", "-c", strConfig.c_str(), nullptr};
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ExecTied(parent, outputFd, argv);
    }
    if (m_pid < 0) {
        return std::string("fork: ") + std::strerror(errno);
    }
    return {};
}

bool TinyproxyProcess::HasExited() {
    int status = 0;
    if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
    }
    return m_pid < 0;
}

void TinyproxyProcess::Stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    // tinyproxy may wait for a connection of its own to end: a program that is closing does
    // not wait for that, nor for a proxy caught before its handler is in place.
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    while (!HasExited()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
