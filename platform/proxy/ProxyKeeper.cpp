#include "platform/proxy/ProxyKeeper.h"

#include "platform/core/Descriptor.h"
#include "platform/proxy/KeeperSocket.h"
#include "platform/proxy/LoopbackListeners.h"
#include "platform/proxy/TinyproxyProcess.h"
#include "platform/proxy/WriteWhole.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto kStartLimit = std::chrono::seconds(5);
constexpr int kStartPollMs = 10;
// The starter wrote its line before the keeper was started.
constexpr auto kStarterLineLimit = std::chrono::seconds(2);
// The lock a copy holds only while it connects: an ending keeper waits this long for it.
constexpr auto kFolderLockLimit = std::chrono::seconds(10);
// tinyproxy's messages are read as they come and only the last line is kept, for the answer.
constexpr std::size_t kLastLineLimit = 512;

// tinyproxy's standard output and error, drained as they come so that the pipe never fills
// and the keeper keeps no more than the last line.
class ProxyOutput {
  public:
    // Reads what is there; false once the pipe has no writer left.
    bool Drain(int fd) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                Keep(std::string(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EINTR);
        }
    }
    std::string LastLine() const { return m_strLine.empty() ? m_strPrevious : m_strLine; }

  private:
    void Keep(const std::string& text) {
        for (const char c : text) {
            if (c == '\n' || c == '\r') {
                if (!m_strLine.empty()) {
                    m_strPrevious = m_strLine;
                    m_strLine.clear();
                }
            } else if (m_strLine.size() < kLastLineLimit) {
                m_strLine.push_back(c);
            }
        }
    }

    std::string m_strLine;     // the line being read
    std::string m_strPrevious; // the last whole line
};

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
        const bool bStarted = ReadStarterLine() && StartProxy();
        RemoveConfigCopy();
        if (!bStarted) {
            End();
            return EXIT_FAILURE;
        }
        m_answer.bReady = true;
        m_answer.port = m_arguments.port;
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
        WriteWhole(fd, FormatKeeperAnswer(answer));
    }

    bool ReadStarterLine() {
        const std::optional<std::string> line = ReadOneLine(m_starter.Get(), kStarterLineLimit);
        std::istringstream words(line.value_or(""));
        if (!(words >> m_answer.secret >> m_answer.stamp)) {
            Fail("the keeper was not given its secret");
            return false;
        }
        return true;
    }

    // tinyproxy has read it, or will not: the secrets in it need not wait for the starter,
    // which may have been killed meanwhile.
    void RemoveConfigCopy() {
        if (m_arguments.bRemoveConfig) {
            const std::string& path = m_arguments.strConfig;
            ::unlink(path.c_str());
            ::rmdir(path.substr(0, path.rfind('/')).c_str());
        }
    }

    bool StartProxy() {
        const char* pszTinyproxy = TinyproxyProcess::FindExecutable();
        if (pszTinyproxy == nullptr) {
            Fail("tinyproxy is not installed: apt-get install tinyproxy-bin");
            return false;
        }
        if (::access(m_arguments.strConfig.c_str(), R_OK) != 0) {
            Fail("cannot read " + m_arguments.strConfig + ": " + std::strerror(errno));
            return false;
        }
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
        if (const std::string strFailure =
                m_proxy.Start(pszTinyproxy, m_arguments.strConfig, writeEnd.Get());
            !strFailure.empty()) {
            Fail(strFailure);
            return false;
        }
        return WaitUntilListening();
    }

    // Its own child listening there, not merely something: another program may hold the port.
    bool WaitUntilListening() {
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (!ProcessListensOnLoopback(m_proxy.Pid(), m_arguments.port)) {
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
            ::poll(nullptr, 0, kStartPollMs);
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
        m_endLock.emplace(m_arguments.strSocket, kFolderLockLimit);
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
            m_endLock.emplace(m_arguments.strSocket, kFolderLockLimit);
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
