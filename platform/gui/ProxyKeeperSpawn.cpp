#include "platform/gui/ProxyKeeperSpawn.h"

#include "platform/core/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kReportFd = 3;

// The keeper's standard streams read and write nothing (it outlives any terminal or pipe the
// program was given), its report goes to descriptor 3, and the program's ignored SIGPIPE
// and blocked signals do not carry over.
class SpawnSetup {
  public:
    explicit SpawnSetup(int reportFd) {
        m_bReady = ::posix_spawn_file_actions_init(&m_actions) == 0 &&
                   ::posix_spawnattr_init(&m_attributes) == 0;
        sigset_t none;
        sigset_t defaults;
        ::sigemptyset(&none);
        ::sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
            ::sigaddset(&defaults, signal);
        }
        m_bReady = m_bReady &&
                   ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null",
                                                      O_RDONLY, 0) == 0 &&
                   ::posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null",
                                                      O_WRONLY, 0) == 0 &&
                   ::posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null",
                                                      O_WRONLY, 0) == 0 &&
                   ::posix_spawn_file_actions_adddup2(&m_actions, reportFd, kReportFd) == 0 &&
                   ::posix_spawnattr_setsigmask(&m_attributes, &none) == 0 &&
                   ::posix_spawnattr_setsigdefault(&m_attributes, &defaults) == 0 &&
                   ::posix_spawnattr_setflags(&m_attributes,
                                              POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }

    bool IsReady() const { return m_bReady; }
    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attributes; }

  private:
    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
    bool m_bReady = false;
};

// The report line, read until its end, the keeper's end or the limit.
std::string ReadReport(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return text;
        }
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

KeeperStart Interpret(const std::string& text) {
    const std::size_t end = text.find('\n');
    const std::string line = text.substr(0, end);
    KeeperStart start;
    if (end != std::string::npos && line.starts_with(kKeeperReady)) {
        start.bReady = true;
        start.proxyPid = static_cast<pid_t>(std::atol(line.c_str() + sizeof kKeeperReady - 1));
    } else if (end != std::string::npos && line.starts_with(kKeeperFailed)) {
        start.strReason = line.substr(sizeof kKeeperFailed - 1);
    } else {
        start.strReason = "the proxy keeper did not say whether tinyproxy came up";
    }
    return start;
}

// This process's environment without the proxy variables: the keeper and its tinyproxy
// outlive this copy, and their environment would keep the user's proxy password readable
// (/proc/<pid>/environ) for as long; tinyproxy has it from its configuration.
std::vector<const char*> EnvironmentWithoutProxies() {
    static constexpr std::string_view kProxyVariables[] = {
        "http_proxy=", "HTTP_PROXY=", "https_proxy=", "HTTPS_PROXY=",
        "all_proxy=",  "ALL_PROXY=",  "no_proxy=",    "NO_PROXY="};
    std::vector<const char*> kept;
    for (char** ppEntry = environ; *ppEntry != nullptr; ++ppEntry) {
        const std::string_view entry(*ppEntry);
        if (std::none_of(std::begin(kProxyVariables), std::end(kProxyVariables),
                         [&](std::string_view name) { return entry.starts_with(name); })) {
            kept.push_back(*ppEntry);
        }
    }
    kept.push_back(nullptr);
    return kept;
}

KeeperStart Failure(std::string reason) {
    KeeperStart start;
    start.strReason = std::move(reason);
    return start;
}

// Runs the keeper with writeFd as its report descriptor and reaps the process spawned, which
// forks the keeper off and exits at once. Empty on success, else why not.
std::string SpawnAndReap(const std::string& strKeeper, const ProxyKeeperArguments& arguments,
                         int writeFd) {
    // Above the number it is given as, so that the move really copies it without
    // close-on-exec (whatever number the pipe got, even with standard error closed).
    const Descriptor reportEnd(::fcntl(writeFd, F_DUPFD_CLOEXEC, kReportFd + 1));
    const SpawnSetup setup(reportEnd.Get());
    if (reportEnd.Get() < 0 || !setup.IsReady()) {
        return std::string("cannot prepare the proxy keeper: ") + std::strerror(errno);
    }
    const std::string strPort = std::to_string(arguments.port);
    const char* const argv[] = {strKeeper.c_str(),
                                strPort.c_str(),
                                arguments.strConfig.c_str(),
                                arguments.strUsersLock.c_str(),
                                arguments.bRemoveConfig ? kRemoveConfigArgument : nullptr,
                                nullptr};
    const std::vector<const char*> environment = EnvironmentWithoutProxies();
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, strKeeper.c_str(), setup.Actions(), setup.Attributes(),
                      const_cast<char* const*>(argv), const_cast<char* const*>(environment.data()));
    if (error != 0) {
        return "cannot run " + strKeeper + ": " + std::strerror(error);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {};
}

} // namespace

KeeperStart SpawnProxyKeeper(const std::string& strKeeper, const ProxyKeeperArguments& arguments,
                             std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return Failure(std::string("pipe: ") + std::strerror(errno));
    }
    const Descriptor readEnd(fds[0]);
    // Our write end goes before the read, or the read would wait for a keeper that died.
    const std::string strFailure = [&] {
        const Descriptor writeEnd(fds[1]);
        return SpawnAndReap(strKeeper, arguments, writeEnd.Get());
    }();
    if (!strFailure.empty()) {
        return Failure(strFailure);
    }
    return Interpret(ReadReport(readEnd.Get(), limit));
}
