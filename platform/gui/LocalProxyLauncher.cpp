#include "platform/gui/LocalProxyLauncher.h"

#include "platform/core/ListenerTrust.h"
#include "platform/core/LocalProxyAddress.h"
#include "platform/core/LoopbackListeners.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/ProxyCheck.h"
#include "platform/core/ProxyEnvironment.h"
#include "platform/core/ProxySecret.h"
#include "platform/core/TinyproxyConfigFile.h"
#include "platform/core/TinyproxyUpstream.h"
#include "platform/gui/ProxyKeeperSpawn.h"

#include <QCryptographicHash>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A proxy answers the probe at once; a listener that stays silent this long is not one.
constexpr auto kProbeLimit = std::chrono::seconds(2);
// The keeper gives tinyproxy 5 s to listen; a starting copy waits a little longer for its
// word, and a copy that waits for another's start longer still.
constexpr auto kKeeperLimit = std::chrono::seconds(8);
constexpr auto kStarterLockLimit = std::chrono::seconds(12);
// A keeper that is ending holds the users' lock while it stops tinyproxy (2 s at most).
constexpr auto kRegistrationLimit = std::chrono::seconds(10);
// A SHA-256 in hex.
constexpr std::size_t kStampBytes = 64;

std::mutex g_testMutex;
std::optional<LocalProxySetup> g_testSetup;

enum class Probe { NothingListens, Proxy, NotAProxy, Stranger };

std::string Where(std::uint16_t port) {
    return LocalProxyAddress(port);
}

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

// True when something accepts connections on 127.0.0.1:port, whatever it is.
bool Accepts(std::uint16_t port) {
    const int fd = ConnectWithLimit(port);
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
    const int fd = ConnectWithLimit(port);
    if (fd < 0) {
        return Probe::NothingListens;
    }
    if (!IsTrustedLoopbackPeer(fd, Where(port))) {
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

// A stamp of the proxy settings this copy's environment gives: a hash, never the text,
// which may hold a password.
std::string OwnSettingsStamp() {
    const UpstreamLines upstream = TinyproxyUpstreamLines(ReadProxyEnvironment());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(upstream.problem));
    for (const std::string& line : upstream.lines) {
        hash.addData(QByteArray::fromStdString("\n" + line));
    }
    return hash.result().toHex().toStdString();
}

// True when a tinyproxy that a keeper of this user started listens on the port.
bool IsServedByOurKeeper(std::uint16_t port) {
    for (const pid_t pid : ProcessesListeningOnLoopback(port)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t end = line.rfind(')');
        const long parent = end == std::string::npos ? 0 : std::atol(line.c_str() + end + 4);
        std::error_code error;
        const std::filesystem::path exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(parent) + "/exe", error);
        if (!error && exe.filename() == "torvane-proxy-keeper") {
            return true;
        }
    }
    return false;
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

LocalProxyLauncher::LocalProxyLauncher() : m_setup(CurrentLocalProxySetup()) {
    // Registered before the first look, so that a keeper never ends under a copy that has
    // found its proxy: while one ends, the registration waits, and then finds the port free.
    m_paths = ProxyLockPathsFor(m_setup.port, m_strLockError);
    if (m_paths) {
        m_registration.emplace(m_paths->strUsers, FileLock::Kind::Shared, kRegistrationLimit);
        if (!m_registration->Held()) {
            m_strLockError = m_registration->Error();
        }
    }
    std::lock_guard lock(m_mutex);
    Serve();
}

void LocalProxyLauncher::EnsureServed() {
    if (Accepts(m_setup.port)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    Serve();
}

LocalProxyLauncher::Outcome LocalProxyLauncher::GetOutcome() const {
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

pid_t LocalProxyLauncher::ProxyPid() const {
    std::lock_guard lock(m_mutex);
    return m_proxyPid;
}

void LocalProxyLauncher::Serve() {
    m_proxyPid = -1;
    // Of copies looking at once, one alone starts a keeper; the others then find its proxy.
    // Should the lock not come in time, look all the same: a keeper whose tinyproxy finds the
    // port taken gives way, and the proxy there is used.
    std::optional<FileLock> starting;
    if (m_paths) {
        starting.emplace(m_paths->strStart, FileLock::Kind::Exclusive, kStarterLockLimit);
    }
    switch (ProbePort(m_setup.port)) {
    case Probe::Proxy:
        m_outcome = Outcome::AlreadyServed;
        SayWhenSettingsDiffer();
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
        StartKeeper();
        return;
    }
}

void LocalProxyLauncher::StartKeeper() {
    const auto fail = [&](const std::string& reason) {
        m_outcome = Outcome::CannotStart;
        Say("could not start tinyproxy on " + Where(m_setup.port) + " (" + reason +
            "); downloads will fail");
    };
    if (!m_registration || !m_registration->Held()) {
        // A keeper would see no copy and end at once.
        return fail(m_strLockError);
    }
    // No other copy is starting one now: a private configuration left here was left by a
    // starter that was killed.
    TinyproxyConfigFile::RemoveLeftovers(m_setup.port);
    std::string strError;
    const std::string secret = WriteNewProxySecret(m_paths->strSecret, strError);
    if (secret.empty()) {
        return fail(strError);
    }
    // Asking for the secret, and forwarding through the proxy this copy's environment names,
    // if any: a private copy of the configuration, which holds passwords, kept only until
    // tinyproxy has read it.
    const TinyproxyConfigFile config = TinyproxyConfigFile::ForUserProxies(
        m_setup.strConfig, {std::string("BasicAuth ") + kProxySecretUser + " " + secret},
        m_setup.port);
    if (!config.Problem().empty()) {
        return fail(config.Problem());
    }
    const KeeperStart start = SpawnProxyKeeper(
        m_setup.strKeeper,
        ProxyKeeperArguments{m_setup.port, config.Path(), m_paths->strUsers, config.IsCopy()},
        kKeeperLimit);
    if (start.bReady) {
        m_outcome = Outcome::Started;
        m_proxyPid = start.proxyPid;
        // Nothing to do when it cannot be written: a copy with other settings is not told.
        WritePrivateFile(m_paths->strSettings, OwnSettingsStamp(), strError);
        return;
    }
    // Another program may have taken the port meanwhile: a proxy there is all that is needed.
    if (ProbePort(m_setup.port) == Probe::Proxy) {
        m_outcome = Outcome::AlreadyServed;
        return;
    }
    fail(start.strReason);
}

// tinyproxy forwards as the environment of the copy that started it said, for as long as it
// runs: a copy whose own environment says otherwise is told so.
void LocalProxyLauncher::SayWhenSettingsDiffer() {
    const std::optional<std::string> stamp =
        m_paths ? ReadPrivateFile(m_paths->strSettings, kStampBytes) : std::nullopt;
    if (stamp && *stamp != OwnSettingsStamp() && IsServedByOurKeeper(m_setup.port)) {
        Say("the proxy on " + Where(m_setup.port) +
            " was started by another copy with other proxy settings (http_proxy, https_proxy, "
            "all_proxy, no_proxy); it forwards as those say until the copies using it have "
            "all ended");
    }
}

void LocalProxyLauncher::Say(const std::string& text) {
    // Once, not before every download.
    if (text != m_strLastSaid) {
        std::fprintf(stderr, "torvane: %s\n", text.c_str());
        m_strLastSaid = text;
    }
}

void KeepLocalProxyServed() {
    // Never destroyed: download threads may ask it until the process has gone, and the
    // kernel drops its registration then.
    static LocalProxyLauncher* const launcher = new LocalProxyLauncher;
    SetProxyCheck([strServer = Where(LocalProxyPort())](const std::string& strNamed) {
        if (strNamed == strServer) {
            launcher->EnsureServed();
        }
    });
}
