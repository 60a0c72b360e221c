#include "platform/proxy/ProxyUse.h"

#include "platform/proxy/KeeperProtocol.h"
#include "platform/proxy/KeeperSocket.h"
#include "platform/proxy/ListenerTrust.h"
#include "platform/proxy/LocalProxy.h"
#include "platform/proxy/ProxyEnvironment.h"
#include "platform/proxy/ProxyKeeper.h"
#include "platform/proxy/TinyproxyUpstream.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The keeper gives tinyproxy 5 s to listen; a copy waits a little longer for its answer.
constexpr auto kKeeperLimit = std::chrono::seconds(8);
// A keeper may end just as a copy connects, hanging up without an answer: the copy then
// meets the one that comes next.
constexpr int kMeetings = 2;

std::string Where(std::uint16_t port) {
    return LocalProxyAddress(port);
}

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

// Starts the keeper executable (torvane-proxy-keeper, ProxyKeeper.h) with the arguments, the
// claimed socket listenerFd and the starter's end starterFd of its connection; posix_spawn,
// so that nothing but exec runs in the new process of a program with many threads. The keeper
// forks away at once, so the process spawned here is reaped before this returns and no child
// of the program is left behind. Empty once started, else why not; the keeper's answer comes
// on the starter's connection.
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

// This copy's proxy settings as a keeper takes them: tinyproxy's lines for the proxy its
// environment names, and their stamp, a hash, never the text, which may hold a password.
struct OwnSettings {
    KeeperStart start;
    std::string problem; // why tinyproxy cannot take them; empty when it can
};

OwnSettings ReadOwnSettings() {
    UpstreamLines upstream = TinyproxyUpstreamLines(ReadProxyEnvironment());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(upstream.problem));
    for (const std::string& line : upstream.lines) {
        hash.addData(QByteArray::fromStdString("\n" + line));
    }
    return {{hash.result().toHex().toStdString(), std::move(upstream.lines)},
            std::move(upstream.problem)};
}

// The keeper's answer on fd; nullopt when none came whole, or not in this copy's version.
std::optional<KeeperAnswer> ReadAnswer(int fd) {
    const std::optional<std::string> message = ReadKeeperMessage(fd, kKeeperLimit);
    return message ? ParseKeeperAnswer(*message) : std::nullopt;
}

} // namespace

ProxyUse::ProxyUse() : m_setup(CurrentLocalProxySetup()) {
    std::lock_guard lock(m_mutex);
    m_socketPath = KeeperSocketPath(m_setup.port, m_strSocketError);
    Serve();
}

void ProxyUse::EnsureServed() {
    if (AcceptsOnLoopback(m_setup.port)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Serve();
}

ProxyUse::Outcome ProxyUse::GetOutcome() const {
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

pid_t ProxyUse::ProxyPid() const {
    std::lock_guard lock(m_mutex);
    return m_proxyPid;
}

std::string ProxyUse::Credentials() const {
    std::lock_guard lock(m_mutex);
    return m_credentials;
}

void ProxyUse::Serve() {
    m_keeper.Reset();
    m_credentials.clear();
    m_proxyPid = -1;
    std::string strWhyNoKeeper = m_strSocketError;
    for (int meeting = 0; m_socketPath && meeting < kMeetings; ++meeting) {
        KeeperRendezvous rendezvous = MeetKeeper(*m_socketPath, kKeeperFolderLockLimit);
        if (rendezvous.listener.Get() >= 0) {
            ServeClaimed(rendezvous.listener);
            return;
        }
        if (rendezvous.connection.Get() < 0) {
            strWhyNoKeeper = rendezvous.strError;
            break;
        }
        const std::optional<KeeperAnswer> answer = ReadAnswer(rendezvous.connection.Get());
        if (answer && answer->bReady) {
            m_outcome = Outcome::TrustedProxyFound;
            UseKeeper(std::move(rendezvous.connection), *answer);
            return;
        }
        strWhyNoKeeper =
            answer ? answer->strReason : "the proxy keeper gave no answer this copy understands";
        if (answer) {
            break;
        }
    }
    UseWhatListens(strWhyNoKeeper);
}

void ProxyUse::UseKeeper(Descriptor connection, const KeeperAnswer& answer) {
    m_keeper = std::move(connection);
    m_credentials = answer.credentials;
    // tinyproxy forwards as the environment of the copy that started it said, for as long as
    // it runs: a copy whose own environment says otherwise is told so.
    if (answer.stamp != ReadOwnSettings().start.stamp) {
        SayOnce("the proxy on " + Where(m_setup.port) +
                " was started by another copy with other proxy settings (http_proxy, https_proxy, "
                "all_proxy, no_proxy); it forwards as those say until the copies using it have "
                "all ended");
    }
}

// The socket is this copy's to hand to a keeper: one is started when nothing listens on the
// port; otherwise the claim is given up, and what listens is used or said.
void ProxyUse::ServeClaimed(const Descriptor& listener) {
    if (ProbeLoopbackPort(m_setup.port) == LoopbackProbe::NothingListens) {
        StartKeeper(listener);
        return;
    }
    ::unlink(m_socketPath->c_str());
    UseWhatListens({});
}

void ProxyUse::UseWhatListens(const std::string& strWhyNoKeeper) {
    switch (ProbeLoopbackPort(m_setup.port)) {
    case LoopbackProbe::Proxy:
        m_outcome = Outcome::TrustedProxyFound;
        return;
    case LoopbackProbe::Stranger: // said by the look at its owner
        m_outcome = Outcome::HeldByStranger;
        return;
    case LoopbackProbe::NotAProxy:
        m_outcome = Outcome::PortHeld;
        SayOnce(Where(m_setup.port) + " is held by a program that is not an HTTP proxy; downloads "
                                      "will fail until it is stopped");
        return;
    case LoopbackProbe::NothingListens:
        SayCannotStart(strWhyNoKeeper);
        return;
    }
}

void ProxyUse::SayCannotStart(const std::string& strReason) {
    m_outcome = Outcome::CannotStart;
    SayOnce("could not start tinyproxy on " + Where(m_setup.port) + " (" + strReason +
            "); downloads will fail");
}

// The keeper is handed this copy's proxy settings, and the claimed socket.
void ProxyUse::StartKeeper(const Descriptor& listener) {
    const auto giveUp = [&](const std::string& strReason) {
        ::unlink(m_socketPath->c_str());
        SayCannotStart(strReason);
    };
    const OwnSettings settings = ReadOwnSettings();
    if (!settings.problem.empty()) {
        return giveUp(settings.problem);
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return giveUp(std::string("socketpair: ") + std::strerror(errno));
    }
    Descriptor connection(fds[0]);
    {
        const Descriptor keepersEnd(fds[1]);
        if (!SendKeeperMessage(connection.Get(), FormatKeeperStart(settings.start))) {
            return giveUp("cannot hand the proxy keeper its settings");
        }
        const ProxyKeeperArguments arguments{m_setup.port, m_setup.strConfig, *m_socketPath};
        const std::string strError =
            SpawnProxyKeeper(m_setup.strKeeper, arguments, listener.Get(), keepersEnd.Get());
        if (!strError.empty()) {
            return giveUp(strError);
        }
    }
    const std::optional<KeeperAnswer> answer = ReadAnswer(connection.Get());
    if (answer && answer->bReady) {
        m_outcome = Outcome::Started;
        m_proxyPid = answer->proxyPid;
        m_keeper = std::move(connection);
        m_credentials = answer->credentials;
        return;
    }
    // Another program may have taken the port meanwhile: a proxy there is all that is needed.
    if (ProbeLoopbackPort(m_setup.port) == LoopbackProbe::Proxy) {
        m_outcome = Outcome::TrustedProxyFound;
        return;
    }
    SayCannotStart(answer ? answer->strReason
                          : "the proxy keeper did not say whether tinyproxy came up");
}
