#include "platform/proxy/ProxyUse.h"

#include "platform/proxy/KeeperProtocol.h"
#include "platform/proxy/KeeperSocket.h"
#include "platform/proxy/ListenerTrust.h"
#include "platform/proxy/LocalProxy.h"
#include "platform/proxy/ProxyEnvironment.h"
#include "platform/proxy/ProxyKeeperSpawn.h"
#include "platform/proxy/TinyproxyUpstream.h"

#include <QCryptographicHash>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A proxy answers the probe at once; a listener that stays silent this long is not one.
constexpr auto kProbeLimit = std::chrono::seconds(2);
// The keeper gives tinyproxy 5 s to listen; a copy waits a little longer for its answer.
constexpr auto kKeeperLimit = std::chrono::seconds(8);
// A keeper may end just as a copy connects, hanging up without an answer: the copy then
// meets the one that comes next.
constexpr int kMeetings = 2;

std::mutex g_testMutex;
std::optional<LocalProxySetup> g_testSetup;

enum class Probe { NothingListens, Proxy, NotAProxy, Stranger };

std::string Where(std::uint16_t port) {
    return LocalProxyAddress(port);
}

// A socket connected to 127.0.0.1:port whose reads and writes give up after kProbeLimit,
// or -1 when nothing accepts there.
int ConnectForProbe(std::uint16_t port) {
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

// True when something accepts connections on 127.0.0.1:port, whatever it is.
bool Accepts(std::uint16_t port) {
    const int fd = ConnectForProbe(port);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Asks for a page on the discard port, where nothing serves: a proxy reports that it could
// not connect (5xx), refuses (403) or asks for credentials (407, as the program's own does,
// without forwarding anything); a web server answers for itself (200, 404, ...), and other
// programs answer otherwise or not at all. Another user's listener is asked nothing.
Probe ProbePort(std::uint16_t port) {
    const int fd = ConnectForProbe(port);
    if (fd < 0) {
        return Probe::NothingListens;
    }
    if (!ReportUntrustedLoopbackPeer(fd, Where(port)).empty()) {
        ::close(fd);
        return Probe::Stranger;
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

// The files installed beside the executable: <prefix>/<relative> for <prefix>/bin/torvane.
std::string InstalledFile(const char* pszRelative, const char* pszFallback) {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return pszFallback;
    }
    return (exe.parent_path().parent_path() / pszRelative).string();
}

} // namespace

std::string LocalProxyConfigFile() {
    return InstalledFile("share/torvane/tinyproxy.conf", "/usr/share/torvane/tinyproxy.conf");
}

std::string LocalProxyKeeperExecutable() {
    return InstalledFile(TORVANE_LIBEXEC_DIR "/torvane/torvane-proxy-keeper",
                         "/usr/" TORVANE_LIBEXEC_DIR "/torvane/torvane-proxy-keeper");
}

void SetLocalProxyForTests(std::uint16_t port, std::string configFile, std::string keeper) {
    std::lock_guard lock(g_testMutex);
    if (port == 0) {
        g_testSetup.reset();
        return;
    }
    g_testSetup = LocalProxySetup{port, std::move(configFile), std::move(keeper)};
}

LocalProxySetup CurrentLocalProxySetup() {
    std::lock_guard lock(g_testMutex);
    if (g_testSetup) {
        return *g_testSetup;
    }
    return LocalProxySetup{kLocalProxyPort, LocalProxyConfigFile(), LocalProxyKeeperExecutable()};
}

std::uint16_t LocalProxyPort() {
    return CurrentLocalProxySetup().port;
}

std::string LocalProxyAddress(std::uint16_t port) {
    return std::string(kLocalProxyHost) + ":" + std::to_string(port);
}

std::string LocalProxyAddress() {
    return LocalProxyAddress(LocalProxyPort());
}

ProxyUse::ProxyUse() : m_setup(CurrentLocalProxySetup()) {
    std::lock_guard lock(m_mutex);
    m_socketPath = KeeperSocketPath(m_setup.port, m_strSocketError);
    Serve();
}

void ProxyUse::EnsureServed() {
    if (Accepts(m_setup.port)) {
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
        Say("the proxy on " + Where(m_setup.port) +
            " was started by another copy with other proxy settings (http_proxy, https_proxy, "
            "all_proxy, no_proxy); it forwards as those say until the copies using it have "
            "all ended");
    }
}

// The socket is this copy's to hand to a keeper: one is started when nothing listens on the
// port; otherwise the claim is given up, and what listens is used or said.
void ProxyUse::ServeClaimed(const Descriptor& listener) {
    if (ProbePort(m_setup.port) == Probe::NothingListens) {
        StartKeeper(listener);
        return;
    }
    ::unlink(m_socketPath->c_str());
    UseWhatListens({});
}

void ProxyUse::UseWhatListens(const std::string& strWhyNoKeeper) {
    switch (ProbePort(m_setup.port)) {
    case Probe::Proxy:
        m_outcome = Outcome::TrustedProxyFound;
        return;
    case Probe::Stranger: // said by the look at its owner
        m_outcome = Outcome::HeldByStranger;
        return;
    case Probe::NotAProxy:
        m_outcome = Outcome::PortHeld;
        Say(Where(m_setup.port) + " is held by a program that is not an HTTP proxy; downloads "
                                  "will fail until it is stopped");
        return;
    case Probe::NothingListens:
        SayCannotStart(strWhyNoKeeper);
        return;
    }
}

void ProxyUse::SayCannotStart(const std::string& strReason) {
    m_outcome = Outcome::CannotStart;
    Say("could not start tinyproxy on " + Where(m_setup.port) + " (" + strReason +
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
    if (ProbePort(m_setup.port) == Probe::Proxy) {
        m_outcome = Outcome::TrustedProxyFound;
        return;
    }
    SayCannotStart(answer ? answer->strReason
                          : "the proxy keeper did not say whether tinyproxy came up");
}

void ProxyUse::Say(const std::string& text) {
    // Once, not before every download.
    if (text != m_strLastSaid) {
        std::fprintf(stderr, "torvane: %s\n", text.c_str());
        m_strLastSaid = text;
    }
}
