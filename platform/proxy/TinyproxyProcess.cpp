#include "platform/proxy/TinyproxyProcess.h"

#include "platform/core/Descriptor.h"
#include "platform/proxy/TcpSocketTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStopLimitMs = 2000;

// The descriptors the child gets as 0, 1 and 2, each first moved above 2 so that none of
// them is already one of those numbers (as when the parent runs with standard error closed):
// dup2 onto itself would leave it close-on-exec, or another would overwrite it.
struct ChildDescriptors {
    Descriptor input;
    Descriptor output;
};

// Runs in the forked child, so only async-signal-safe calls until exec.
[[noreturn]] void ExecTied(pid_t parent, const ChildDescriptors& fds, const char* const argv[]) {
    // Killed when the thread that forked it ends: the main thread, so the process. Should the
    // parent have died before that took hold, the child must not run on unowned.
    // Nor does tinyproxy inherit an ignored SIGPIPE (the keeper's): it sets its own.
    sigset_t none;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent ||
        ::signal(SIGPIPE, SIG_DFL) == SIG_ERR || ::sigemptyset(&none) != 0 ||
        ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 ||
        ::dup2(fds.input.Get(), STDIN_FILENO) < 0 || ::dup2(fds.output.Get(), STDOUT_FILENO) < 0 ||
        ::dup2(fds.output.Get(), STDERR_FILENO) < 0) {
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
    ChildDescriptors fds;
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    fds.input.Reset(nullFd < 0 ? -1 : ::fcntl(nullFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    fds.output.Reset(::fcntl(outputFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (nullFd >= 0) {
        ::close(nullFd);
    }
    if (fds.input.Get() < 0 || fds.output.Get() < 0) {
        return std::string("cannot pass descriptors to tinyproxy: ") + std::strerror(errno);
    }
    // -d keeps tinyproxy in the foreground: the process forked here is the proxy itself.
    const char* const argv[] = {pszExecutable, "-d", "-c", strConfig.c_str(), nullptr};
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ExecTied(parent, fds, argv);
    }
    if (m_pid < 0) {
        return std::string("fork: ") + std::strerror(errno);
    }
    return {};
}

bool TinyproxyProcess::HasExited() {
    if (m_pid <= 0) {
        return true;
    }
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // -1 (ECHILD): no such child any more, so someone reaped it and its number may be reused.
    if (reaped != 0) {
        m_pid = -1;
    }
    return m_pid < 0;
}

void TinyproxyProcess::Stop() {
    // Opened before the signal, so that it names this child and not a later owner of its number.
    // (Through syscall: glibc 2.36 declares pidfd_open without C linkage for C++.)
    const Descriptor end(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
    if (HasExited()) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    // tinyproxy may wait for a connection of its own to end: a program that is closing does
    // not wait for that, nor for a proxy caught before its handler is in place. The process
    // descriptor becomes readable when the child ends.
    pollfd entry{end.Get(), POLLIN, 0};
    if (end.Get() < 0 || ::poll(&entry, 1, kStopLimitMs) != 1) {
        ::kill(m_pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

namespace {

// The sockets that take connections to 127.0.0.1:port, as a process's descriptors name them
// ("socket:[inode]").
std::vector<std::string> LoopbackListenerLinks(std::uint16_t port) {
    std::vector<std::string> links;
    for (const TcpSocketEntry& entry : ReadTcpSockets()) {
        if (entry.TakesConnectionsTo(TcpEndpoint::Loopback4(port))) {
            links.push_back("socket:[" + std::to_string(entry.inode) + "]");
        }
    }
    return links;
}

// True when process pid holds one of links.
bool HoldsAnyOf(pid_t pid, const std::vector<std::string>& links) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(dir.c_str()), ::closedir);
    if (!entries) {
        return false; // gone, or not ours to look at
    }
    char target[64];
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string path = dir + "/" + entry->d_name;
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n > 0 && std::find(links.begin(), links.end(),
                               std::string(target, static_cast<std::size_t>(n))) != links.end()) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<pid_t> LoopbackListenersAmong(const std::vector<pid_t>& pids, std::uint16_t port) {
    const std::vector<std::string> links = LoopbackListenerLinks(port);
    std::vector<pid_t> listening;
    std::copy_if(pids.begin(), pids.end(), std::back_inserter(listening),
                 [&links](pid_t pid) { return HoldsAnyOf(pid, links); });
    return listening;
}
