#include "platform/gui/LocalProxyLauncher.h"

#include "platform/core/TinyproxyConfigFile.h"
#include "platform/core/TinyproxyProcess.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint16_t kPort = 8888;
// A proxy answers the probe at once; a listener that stays silent this long is not one.
constexpr auto kProbeLimit = std::chrono::seconds(2);
constexpr auto kStartLimit = std::chrono::seconds(5);

std::mutex g_testMutex;
std::uint16_t g_testPort = 0;
std::string g_strTestConfig;

enum class Probe { NothingListens, Proxy, NotAProxy };

// A socket connected to 127.0.0.1:port whose reads and writes give up after kProbeLimit,
// or -1 when nothing accepts there.
int ConnectWithLimit(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const timeval limit{std::chrono::seconds(kProbeLimit).count(), 0};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True for "HTTP/1.0 " or "HTTP/1.1 " followed by 403, 407 or 5xx.
bool IsProxyStatusLine(const std::string& head) {
    if (head.size() != 12 ||
        (head.compare(0, 9, "HTTP/1.0 ") != 0 && head.compare(0, 9, "HTTP/1.1 ") != 0)) {
        return false;
    }
    const std::string status = head.substr(9);
    if (status == "403" || status == "407") {
        return true;
    }
    return status[0] == '5' && std::isdigit(static_cast<unsigned char>(status[1])) &&
           std::isdigit(static_cast<unsigned char>(status[2]));
}

// Asks for a page on the discard port, where nothing serves: a proxy reports that it could
// not connect (5xx), refuses (403) or asks for credentials (407); a web server answers for
// itself (200, 404, ...), and other programs answer otherwise or not at all.
Probe ProbePort(std::uint16_t port) {
    const int fd = ConnectWithLimit(port);
    if (fd < 0) {
        return Probe::NothingListens;
    }
    static constexpr char kRequest[] = "GET http://127.0.0.1:9/torvane-probe HTTP/1.0\r\n\r\n";
    std::string head;
    if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) ==
        static_cast<ssize_t>(sizeof kRequest - 1)) {
        char buffer[12];
        while (head.size() < sizeof buffer) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer - head.size(), 0);
            if (n <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return IsProxyStatusLine(head) ? Probe::Proxy : Probe::NotAProxy;
}

// The last line the child wrote: tinyproxy's reason for giving up.
std::string LastLine(int logFd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::pread(logFd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

void Say(const std::string& text) {
    std::fprintf(stderr, "torvane: %s\n", text.c_str());
}

std::string Where(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

} // namespace

std::string LocalProxyConfigFile() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "/usr/share/torvane/tinyproxy.conf";
    }
    return (exe.parent_path().parent_path() / "share/torvane/tinyproxy.conf").string();
}

void SetLocalProxyForTests(std::uint16_t port, std::string configFile) {
    std::lock_guard lock(g_testMutex);
    g_testPort = port;
    g_strTestConfig = std::move(configFile);
}

std::uint16_t LocalProxyPort() {
    std::lock_guard lock(g_testMutex);
    return g_testPort != 0 ? g_testPort : kPort;
}

LocalProxyLauncher::LocalProxyLauncher() {
    const std::uint16_t port = LocalProxyPort();
    std::string strConfig;
    {
        std::lock_guard lock(g_testMutex);
        strConfig = g_testPort != 0 ? g_strTestConfig : LocalProxyConfigFile();
    }
    switch (ProbePort(port)) {
    case Probe::Proxy:
        m_outcome = Outcome::AlreadyServed;
        return;
    case Probe::NotAProxy:
        m_outcome = Outcome::PortHeld;
        Say(Where(port) + " is held by a program that is not an HTTP proxy; downloads will "
                          "fail until it is stopped");
        return;
    case Probe::NothingListens:
        Start(port, strConfig);
        return;
    }
}

void LocalProxyLauncher::Start(std::uint16_t port, const std::string& strBaseConfig) {
    const auto fail = [&](const std::string& reason) {
        m_proxy.Stop();
        m_outcome = Outcome::CannotStart;
        Say("could not start tinyproxy on " + Where(port) + " (" + reason +
            "); downloads will fail");
    };
    const char* pszTinyproxy = TinyproxyProcess::FindExecutable();
    if (pszTinyproxy == nullptr) {
        return fail("tinyproxy is not installed: apt-get install tinyproxy-bin");
    }
    // Forwarding through the proxy the user's environment names, if any; a private copy of
    // the configuration, gone once tinyproxy has read it, since it may hold a password.
    const TinyproxyConfigFile config = TinyproxyConfigFile::ForUserProxies(strBaseConfig);
    if (!config.Problem().empty()) {
        return fail(config.Problem());
    }
    const std::string& strConfig = config.Path();
    if (::access(strConfig.c_str(), R_OK) != 0) {
        return fail("cannot read " + strConfig + ": " + std::strerror(errno));
    }
    // Its messages are kept in memory and shown only when it does not come up.
    const int logFd = ::memfd_create("tinyproxy-log", MFD_CLOEXEC);
    if (logFd < 0) {
        return fail(std::string("memfd_create: ") + std::strerror(errno));
    }
    if (const std::string strFailure = m_proxy.Start(pszTinyproxy, strConfig, logFd);
        !strFailure.empty()) {
        ::close(logFd);
        return fail(strFailure);
    }

    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (ProbePort(port) != Probe::Proxy) {
        if (m_proxy.HasExited()) {
            const std::string reason = LastLine(logFd);
            ::close(logFd);
            return fail(reason.empty() ? "it exited at start" : reason);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::close(logFd);
            return fail("it did not answer within 5 seconds");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(logFd);
    m_outcome = Outcome::Started;
}
