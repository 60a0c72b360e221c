#include "platform/proxy/ProxyKeeperSpawn.h"

#include "platform/core/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The keeper's standard streams read and write nothing (it outlives any terminal or pipe the
// program was given), its socket and its starter's connection go to descriptors 3 and 4, and
// the program's ignored SIGPIPE and blocked signals do not carry over.
class SpawnSetup {
  public:
    SpawnSetup(int listenerFd, int starterFd) {
        m_bReady = ::posix_spawn_file_actions_init(&m_actions) == 0 &&
                   ::posix_spawnattr_init(&m_attributes) == 0;
        sigset_t none;
        sigset_t defaults;
        ::sigemptyset(&none);
        ::sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
            ::sigaddset(&defaults, signal);
        }
        m_bReady =
            m_bReady &&
            ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY,
                                               0) == 0 &&
            ::posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY,
                                               0) == 0 &&
            ::posix_spawn_file_actions_addopen(&m_actions, STDERR_FILENO, "/dev/null", O_WRONLY,
                                               0) == 0 &&
            ::posix_spawn_file_actions_adddup2(&m_actions, listenerFd, kKeeperListenerFd) == 0 &&
            ::posix_spawn_file_actions_adddup2(&m_actions, starterFd, kKeeperStarterFd) == 0 &&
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

// Above the numbers the keeper gets them as, so that the moves really copy them without
// close-on-exec (whatever numbers they had, even with standard error closed).
int AboveKeeperNumbers(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, kKeeperStarterFd + 1);
}

} // namespace

std::string SpawnProxyKeeper(const std::string& strKeeper, const ProxyKeeperArguments& arguments,
                             int listenerFd, int starterFd) {
    const Descriptor listener(AboveKeeperNumbers(listenerFd));
    const Descriptor starter(AboveKeeperNumbers(starterFd));
    const SpawnSetup setup(listener.Get(), starter.Get());
    if (listener.Get() < 0 || starter.Get() < 0 || !setup.IsReady()) {
        return std::string("cannot prepare the proxy keeper: ") + std::strerror(errno);
    }
    const std::string strPort = std::to_string(arguments.port);
    const char* const argv[] = {strKeeper.c_str(), strPort.c_str(), arguments.strConfig.c_str(),
                                arguments.strSocket.c_str(), nullptr};
    const std::vector<const char*> environment = EnvironmentWithoutProxies();
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, strKeeper.c_str(), setup.Actions(), setup.Attributes(),
                      const_cast<char* const*>(argv), const_cast<char* const*>(environment.data()));
    if (error != 0) {
        return "cannot run " + strKeeper + ": " + std::strerror(error);
    }
    // It forks the keeper off and exits at once.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {};
}
