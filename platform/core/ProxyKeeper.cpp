#include "platform/core/ProxyKeeper.h"

#include "platform/core/Descriptor.h"
#include "platform/core/LoopbackListeners.h"
#include "platform/core/TinyproxyProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr auto kStartLimit = std::chrono::seconds(5);
constexpr int kStartPollMs = 10;
// How often the keeper asks whether a copy still runs: it ends within this after the last.
constexpr int kUsersPollMs = 250;
// tinyproxy's messages are read as they come and only the last line is kept, for the report.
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

void Report(int& reportFd, const std::string& line) {
    const std::string text = line + "\n";
    // Whoever asked may have gone; the keeper does its work all the same.
    [[maybe_unused]] const ssize_t n = ::write(reportFd, text.data(), text.size());
    ::close(reportFd);
    reportFd = -1;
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

class Keeper {
  public:
    Keeper(const ProxyKeeperArguments& arguments, int reportFd)
        : m_arguments(arguments), m_reportFd(reportFd) {}
    ~Keeper() {
        if (m_reportFd >= 0) {
            ::close(m_reportFd);
        }
    }

    int Run() {
        // Not for tinyproxy: whoever waits for the report would wait for tinyproxy's end too.
        if (::fcntl(m_reportFd, F_SETFD, FD_CLOEXEC) != 0) {
            return EXIT_FAILURE;
        }
        m_signals.Reset(SignalDescriptor());
        m_users.Reset(::open(m_arguments.strUsersLock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (m_signals.Get() < 0 || m_users.Get() < 0) {
            return Fail(std::string("the keeper cannot wait: ") + std::strerror(errno));
        }
        const bool bStarted = StartProxy();
        RemoveConfigCopy();
        if (!bStarted) {
            return EXIT_FAILURE;
        }
        Report(m_reportFd, kKeeperReady + std::to_string(m_proxy.Pid()));
        KeepWhileUsed();
        m_proxy.Stop();
        return EXIT_SUCCESS;
    }

  private:
    int Fail(const std::string& reason) {
        Report(m_reportFd, kKeeperFailed + reason);
        return EXIT_FAILURE;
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

    // Until no copy holds the users' lock, tinyproxy has ended, or a stop is asked. On
    // return with the lock taken, a copy that starts now waits for it, and so finds the port
    // free once tinyproxy has been stopped.
    void KeepWhileUsed() {
        for (;;) {
            pollfd entries[] = {{m_signals.Get(), POLLIN, 0}, {m_output.Get(), POLLIN, 0}};
            ::poll(entries, m_output.Get() >= 0 ? 2 : 1, kUsersPollMs);
            DrainOutput();
            if (ReadSignals(m_signals.Get(), m_proxy) != Wake::Nothing ||
                ::flock(m_users.Get(), LOCK_EX | LOCK_NB) == 0) {
                return;
            }
        }
    }

    const ProxyKeeperArguments& m_arguments;
    int m_reportFd;
    Descriptor m_signals;
    Descriptor m_users;
    Descriptor m_output;
    ProxyOutput m_lastOutput;
    TinyproxyProcess m_proxy;
};

} // namespace

int RunProxyKeeper(const ProxyKeeperArguments& arguments, int reportFd) {
    Keeper keeper(arguments, reportFd);
    return keeper.Run();
}
