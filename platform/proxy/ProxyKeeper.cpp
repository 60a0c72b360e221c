#include "platform/proxy/ProxyKeeper.h"

#include "platform/core/Descriptor.h"
#include "platform/proxy/KeeperProtocol.h"
#include "platform/proxy/KeeperSocket.h"
#include "platform/proxy/TinyproxyConfigFile.h"
#include "platform/proxy/TinyproxyProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto kStartLimit = std::chrono::seconds(5);
constexpr int kStartPollMs = 10;
// The starter sent its settings before the keeper was started.
constexpr auto kStarterMessageLimit = std::chrono::seconds(2);
// The user name that goes with the secret tinyproxy asks for.
constexpr char kSecretUser[] = "torvane";
constexpr std::size_t kSecretBytes = 16;
// Of tinyproxy's messages only the end is kept, for the answer.
constexpr std::size_t kOutputTailLimit = 1024;

// tinyproxy's standard output and error, drained as they come so that the pipe never fills.
class ProxyOutput {
  public:
    // Reads what is there; false once the pipe has no writer left.
    bool Drain(int fd) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            m_strTail.append(buffer, static_cast<std::size_t>(n));
            m_strTail.erase(0, m_strTail.size() - std::min(m_strTail.size(), kOutputTailLimit));
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
    // The last line that is not empty.
    std::string LastLine() const {
        const std::size_t end = m_strTail.find_last_not_of("\r\n");
        if (end == std::string::npos) {
            return {};
        }
        const std::size_t after = m_strTail.find_last_of("\r\n", end);
        const std::size_t begin = after == std::string::npos ? 0 : after + 1;
        return m_strTail.substr(begin, end + 1 - begin);
    }

  private:
    std::string m_strTail;
};

// A new secret for tinyproxy's BasicAuth, in hex, so that it serves this user's copies alone:
// another user who reaches its port gets "407 Proxy Authentication Required". Empty when
// there are no random bytes.
std::string MakeSecret() {
    unsigned char bytes[kSecretBytes];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

// The signals the keeper waits for, as a descriptor; blocked so that they wait there.
int SignalDescriptor() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        ::sigaddset(&signals, signal);
    }
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return -1;
    }
    return ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

enum class Wake { Nothing, ProxyEnded, StopAsked };

// What the signals that arrived mean; SIGCHLD means something only when it was tinyproxy's end.
Wake ReadSignals(int signalFd, TinyproxyProcess& proxy) {
    Wake wake = Wake::Nothing;
    signalfd_siginfo info{};
    while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGCHLD) {
            wake = Wake::StopAsked;
        }
    }
    if (wake == Wake::Nothing && proxy.HasExited()) {
        wake = Wake::ProxyEnded;
    }
    return wake;
}

// True when the process at the far end of the Unix connection fd runs as this user.
bool IsOwnUsersPeer(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// True when the peer has hung up; whatever it sent is read and dropped.
bool HasHungUp(int fd) {
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

class Keeper {
  public:
    explicit Keeper(const ProxyKeeperArguments& arguments) : m_arguments(arguments) {}

    int Run() {
        m_signals.Reset(SignalDescriptor());
        if (m_signals.Get() < 0 || ::fcntl(m_listener.Get(), F_SETFL, O_NONBLOCK) != 0) {
            Fail(std::string("the keeper cannot wait: ") + std::strerror(errno));
            End();
            return EXIT_FAILURE;
        }
        const std::optional<KeeperStart> start = ReadStart();
        if (!start || !StartProxy(*start)) {
            End();
            return EXIT_FAILURE;
        }
        m_answer.bReady = true;
        m_answer.proxyPid = m_proxy.Pid();
        AddConnection(std::move(m_starter));
        KeepWhileUsed();
        End();
        return EXIT_SUCCESS;
    }

  private:
    void Fail(const std::string& reason) {
        m_answer.bReady = false;
        m_answer.strReason = reason;
    }

    static void Answer(int fd, const KeeperAnswer& answer) {
        // A copy gone before its answer costs nothing: its hang-up is read next.
        SendKeeperMessage(fd, FormatKeeperAnswer(answer));
    }

    std::optional<KeeperStart> ReadStart() {
        const std::optional<std::string> message =
            ReadKeeperMessage(m_starter.Get(), kStarterMessageLimit);
        std::optional<KeeperStart> start = message ? ParseKeeperStart(*message) : std::nullopt;
        if (!start) {
            Fail("the keeper was not given its start");
        }
        return start;
    }

    // The configuration copy lives until tinyproxy has read it, or will not: the secrets in
    // it go with this call.
    bool StartProxy(const KeeperStart& start) {
        const char* pszTinyproxy = TinyproxyProcess::FindExecutable();
        if (pszTinyproxy == nullptr) {
            Fail("tinyproxy is not installed: apt-get install tinyproxy-bin");
            return false;
        }
        const std::string secret = MakeSecret();
        if (secret.empty()) {
            Fail(std::string("no random bytes for the proxy's secret: ") + std::strerror(errno));
            return false;
        }
        // The socket is this keeper's: a copy left for the port is a killed keeper's.
        TinyproxyConfigFile::RemoveLeftovers(m_arguments.port);
        std::vector<std::string> lines = {std::string("BasicAuth ") + kSecretUser + " " + secret};
        lines.insert(lines.end(), start.upstreamLines.begin(), start.upstreamLines.end());
        const TinyproxyConfigFile config(m_arguments.strConfig, lines, m_arguments.port);
        if (!config.Problem().empty()) {
            Fail(config.Problem());
            return false;
        }
        m_answer.credentials = std::string(kSecretUser) + ":" + secret;
        m_answer.stamp = start.stamp;
        return RunProxy(pszTinyproxy, config.Path());
    }

    bool RunProxy(const char* pszTinyproxy, const std::string& strConfig) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            Fail(std::string("pipe: ") + std::strerror(errno));
            return false;
        }
        m_output.Reset(fds[0]);
        const Descriptor writeEnd(fds[1]);
        // tinyproxy writes blocking; only the keeper's end must not block.
        if (::fcntl(writeEnd.Get(), F_SETFL, 0) != 0) {
            Fail(std::string("fcntl: ") + std::strerror(errno));
            return false;
        }
        if (const std::string strFailure = m_proxy.Start(pszTinyproxy, strConfig, writeEnd.Get());
            !strFailure.empty()) {
            Fail(strFailure);
            return false;
        }
        return WaitUntilListening();
    }

    // Its own child listening there, not merely something: another program may hold the port.
    // tinyproxy announces nothing when it listens, and the kernel has no event for a socket
    // that starts listening: this look at the socket table, every 10 ms, is the one wait here
    // that polls. Its messages, and its end, which closes its output, wake the wait at once.
    bool WaitUntilListening() {
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (LoopbackListenersAmong({m_proxy.Pid()}, m_arguments.port).empty()) {
            DrainOutput();
            if (m_proxy.HasExited()) {
                DrainOutput();
                const std::string reason = m_lastOutput.LastLine();
                Fail(reason.empty() ? "it exited at start" : reason);
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                m_proxy.Stop();
                Fail("it did not listen within 5 seconds");
                return false;
            }
            pollfd output{m_output.Get(), POLLIN, 0};
            ::poll(&output, 1, kStartPollMs);
        }
        return true;
    }

    void DrainOutput() {
        if (m_output.Get() >= 0 && !m_lastOutput.Drain(m_output.Get())) {
            m_output.Reset();
        }
    }

    void AddConnection(Descriptor connection) {
        Answer(connection.Get(), m_answer);
        m_connections.push_back(std::move(connection));
    }

    // Answers every connection waiting to be accepted; false when there was none.
    bool AcceptWaiting() {
        bool bAny = false;
        for (;;) {
            Descriptor connection(
                ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (connection.Get() < 0) {
                return bAny;
            }
            if (IsOwnUsersPeer(connection.Get())) {
                AddConnection(std::move(connection));
                bAny = true;
            }
        }
    }

    // Until the last connection has hung up, tinyproxy has ended, or a stop is asked.
    void KeepWhileUsed() {
        AcceptWaiting();
        for (;;) {
            std::vector<pollfd> entries = {{m_signals.Get(), POLLIN, 0},
                                           {m_output.Get(), POLLIN, 0},
                                           {m_listener.Get(), POLLIN, 0}};
            for (const Descriptor& connection : m_connections) {
                entries.push_back({connection.Get(), POLLIN, 0});
            }
            ::poll(entries.data(), entries.size(), -1);
            DrainOutput();
            if (ReadSignals(m_signals.Get(), m_proxy) != Wake::Nothing) {
                return;
            }
            AcceptWaiting();
            std::erase_if(m_connections,
                          [](const Descriptor& connection) { return HasHungUp(connection.Get()); });
            if (m_connections.empty() && !LastLookFindsACopy()) {
                return;
            }
        }
    }

    // Under the folder's lock, which a copy holds while it connects: a copy that has
    // connected by then is served, and one that comes later finds the socket gone.
    bool LastLookFindsACopy() {
        m_endLock.emplace(m_arguments.strSocket, kKeeperFolderLockLimit);
        if (AcceptWaiting()) {
            m_endLock.reset();
            return true;
        }
        return false;
    }

    // Answers whoever still waits, then removes the socket and stops tinyproxy, holding the
    // folder's lock, so that a copy that comes now finds the port free.
    void End() {
        if (!m_endLock) {
            m_endLock.emplace(m_arguments.strSocket, kKeeperFolderLockLimit);
        }
        if (!m_answer.bReady) {
            Answer(m_starter.Get(), m_answer);
            AcceptWaiting();
        }
        ::unlink(m_arguments.strSocket.c_str());
        m_listener.Reset();
        m_connections.clear();
        m_proxy.Stop();
    }

    const ProxyKeeperArguments& m_arguments;
    Descriptor m_listener{kKeeperListenerFd};
    Descriptor m_starter{kKeeperStarterFd};
    std::vector<Descriptor> m_connections;
    std::optional<KeeperFolderLock> m_endLock;
    KeeperAnswer m_answer;
    Descriptor m_signals;
    Descriptor m_output;
    ProxyOutput m_lastOutput;
    TinyproxyProcess m_proxy;
};

} // namespace

int RunProxyKeeper(const ProxyKeeperArguments& arguments) {
    Keeper keeper(arguments);
    return keeper.Run();
}
