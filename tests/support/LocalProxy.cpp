/*
 * Runs a tinyproxy child out of a fresh directory under /tmp that holds its configuration and log.
 * The constructor calls Start until a child listens; each Start picks a port, writes the
 * configuration for it and waits until that very child is seen listening. Stop ends the child and
 * then removes the directory, for the destructor as well as for a constructor that fails.
 */
#include "tests/support/LocalProxy.h"

#include "platform/proxy/TinyproxyProcess.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

constexpr int kStartAttempts = 5;

void WriteConfig(const std::string& path, std::uint16_t port, const std::string& extra) {
    std::ofstream out(path);
    // No ConnectPort line: CONNECT is allowed to any port, the test servers' included.
    // LogLevel Connect logs each request line, so tests can see a CONNECT went through.
    out << "Port " << port << "\n"
        << "Listen 127.0.0.1\nAllow 127.0.0.1\nTimeout 60\nMaxClients 100\n"
        << "DisableViaHeader Yes\nXTinyproxy Yes\nLogLevel Connect\n"
        << extra;
    if (!out) {
        throw std::runtime_error("LocalProxy: cannot write " + path);
    }
}

} // namespace

LocalProxy::LocalProxy(std::string strExtraConfig) : m_strExtraConfig(std::move(strExtraConfig)) {
    const char* pszTinyproxy = TinyproxyProcess::FindExecutable();
    if (pszTinyproxy == nullptr) {
        throw std::runtime_error(
            "LocalProxy: tinyproxy is not installed (apt-get install tinyproxy-bin)");
    }
    char szTemplate[] = "/tmp/torvane-proxy-XXXXXX";
    if (::mkdtemp(szTemplate) == nullptr) {
        throw std::runtime_error(std::string("LocalProxy: mkdtemp: ") + std::strerror(errno));
    }
    m_strDir = szTemplate;
    try {
        // Only an early exit of the child is tried again, up to kStartAttempts times in all; other
        // failures throw out of Start at once.
        for (int attempt = 1; !Start(pszTinyproxy); ++attempt) {
            if (attempt == kStartAttempts) {
                // The log is read into the message here, before the handler below calls Stop,
                // which deletes it.
                throw std::runtime_error("LocalProxy: tinyproxy exited at start: " + Log());
            }
        }
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the child and the
        // directory have to be cleaned up here.
        Stop();
        throw;
    }
}

bool LocalProxy::Start(const char* pszTinyproxy) {
    const std::string strConfig = m_strDir + "/tinyproxy.conf";
    const std::string strLog = m_strDir + "/tinyproxy.log";
    // Should another program take the port first, tinyproxy exits and the caller tries again.
    m_port = FreeLoopbackPort();
    WriteConfig(strConfig, m_port, m_strExtraConfig);

    // O_TRUNC empties the log of an earlier attempt, so that a failure message shows the last
    // attempt alone.
    const int logFd = ::open(strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) {
        throw std::runtime_error("LocalProxy: cannot create " + strLog);
    }
    const std::string strFailure = m_proxy.Start(pszTinyproxy, strConfig, logFd);
    ::close(logFd);
    if (!strFailure.empty()) {
        throw std::runtime_error("LocalProxy: " + strFailure);
    }

    // Its own child listening there: a connection would succeed whoever holds the port.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (LoopbackListenersAmong({m_proxy.Pid()}, m_port).empty()) {
        // Checked on every round, so a child that has exited is reported within about 10 ms and
        // not after the whole limit.
        if (m_proxy.HasExited()) {
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("LocalProxy: tinyproxy did not listen on " + Address() +
                                     " within 10 s: " + Log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string LocalProxy::Address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string LocalProxy::Log() const {
    return ReadFileBytes(m_strDir + "/tinyproxy.log");
}

LocalProxy::~LocalProxy() {
    Stop();
}

// May run before any child was started, when Start throws early. The two files go first because
// rmdir removes only an empty directory; clearing m_strDir keeps a second call from removing
// anything.
void LocalProxy::Stop() {
    m_proxy.Stop();
    if (!m_strDir.empty()) {
        std::remove((m_strDir + "/tinyproxy.conf").c_str());
        std::remove((m_strDir + "/tinyproxy.log").c_str());
        ::rmdir(m_strDir.c_str());
        m_strDir.clear();
    }
}
