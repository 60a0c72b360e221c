#include "platform/proxy/ListenerTrust.h"

#include "platform/proxy/TcpSocketTable.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kDefaultFirstLoginUid = 1000;
constexpr std::size_t kPasswdBufferBytes = 16384;
constexpr auto kOwnerLookupLimit = std::chrono::seconds(1);
constexpr auto kOwnerLookupPause = std::chrono::milliseconds(5);
// A proxy answers the probe at once; a listener that stays silent this long is not one.
constexpr auto kProbeLimit = std::chrono::seconds(2);

std::optional<TcpEndpoint> EndpointOf(int fd, int (*query)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (query(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return std::nullopt;
    }
    return TcpEndpoint::FromSockaddr(address);
}

// The owners of the far end of the connection from self to peer, read from the socket table
// so that another user's listener is named too: the listener that took it, and the process
// that accepted it once one has. A connection no process has accepted yet is listed as root's
// by some kernels and as the listener's owner's by others: its owner then is the listener's.
// Empty when the connection is not listed (its far end is not on this machine, say).
std::vector<uid_t> FindOwners(const TcpEndpoint& self, const TcpEndpoint& peer) {
    std::vector<uid_t> owners;
    bool bListed = false;
    for (const TcpSocketEntry& entry : ReadTcpSockets()) {
        if (!entry.bListening && entry.local == peer && entry.remote == self) {
            bListed = true;
            if (entry.inode != 0) {
                owners.push_back(entry.owner);
            }
        } else if (entry.TakesConnectionsTo(peer)) {
            owners.push_back(entry.owner);
        }
    }
    return bListed ? owners : std::vector<uid_t>{};
}

// The owners of the far end of the connected socket fd. It is the connection itself that is
// looked up, not the port, so nothing can take the port between the look and the use.
std::vector<uid_t> LoopbackPeerOwners(int fd) {
    const std::optional<TcpEndpoint> self = EndpointOf(fd, ::getsockname);
    const std::optional<TcpEndpoint> peer = EndpointOf(fd, ::getpeername);
    if (!self || !peer) {
        return {};
    }
    // The far end shows once the kernel has handled the handshake's last packet, which on
    // loopback is at once; the kernel announces nothing when it does, so a machine under load
    // is given a few more looks.
    const auto deadline = std::chrono::steady_clock::now() + kOwnerLookupLimit;
    for (;;) {
        std::vector<uid_t> owners = FindOwners(*self, *peer);
        if (!owners.empty() || std::chrono::steady_clock::now() > deadline) {
            return owners;
        }
        std::this_thread::sleep_for(kOwnerLookupPause);
    }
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

} // namespace

void SayOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(text).second) {
        std::fprintf(stderr, "torvane: %s\n", text.c_str());
    }
}

bool IsTrustedListenerOwner(uid_t owner, uid_t self, uid_t firstLoginUid) {
    return owner == self || owner == 0 || owner < firstLoginUid;
}

uid_t FirstLoginUid(const char* pszLoginDefs) {
    std::ifstream in(pszLoginDefs);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string value;
        fields >> name >> value;
        if (name != "UID_MIN") {
            continue;
        }
        char* end = nullptr;
        const unsigned long uid = std::strtoul(value.c_str(), &end, 10);
        if (!value.empty() && *end == '\0' && uid > 0 && uid < 0xffffffffUL) {
            return static_cast<uid_t>(uid);
        }
    }
    return kDefaultFirstLoginUid;
}

std::string DescribeUser(uid_t uid) {
    passwd entry{};
    passwd* pFound = nullptr;
    std::vector<char> buffer(kPasswdBufferBytes);
    const std::string number = "uid " + std::to_string(uid);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &pFound) == 0 &&
        pFound != nullptr) {
        return std::string(pFound->pw_name) + " (" + number + ")";
    }
    return number;
}

namespace {

// The owner of a listener not to be used, or "" when every owner may be trusted.
std::string UntrustedPeerText(const std::vector<uid_t>& owners, const std::string& strWhere) {
    if (owners.empty()) {
        return "cannot tell who holds " + strWhere + "; nothing is sent there";
    }
    const uid_t self = ::getuid();
    const uid_t firstLoginUid = FirstLoginUid();
    for (const uid_t owner : owners) {
        if (!IsTrustedListenerOwner(owner, self, firstLoginUid)) {
            return strWhere + " is held by " + DescribeUser(owner) +
                   ", not by this user, root or a system account; nothing is sent there, and "
                   "downloads through it fail";
        }
    }
    return {};
}

} // namespace

std::string ReportUntrustedLoopbackPeer(int fd, const std::string& strWhere) {
    std::string why = UntrustedPeerText(LoopbackPeerOwners(fd), strWhere);
    if (!why.empty()) {
        SayOnce(why);
    }
    return why;
}

// True when something accepts connections on 127.0.0.1:port, whatever it is.
bool AcceptsOnLoopback(std::uint16_t port) {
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
LoopbackProbe ProbeLoopbackPort(std::uint16_t port) {
    const int fd = ConnectForProbe(port);
    if (fd < 0) {
        return LoopbackProbe::NothingListens;
    }
    if (!ReportUntrustedLoopbackPeer(fd, "127.0.0.1:" + std::to_string(port)).empty()) {
        ::close(fd);
        return LoopbackProbe::Stranger;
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
    return IsProxyStatusLine(head) ? LoopbackProbe::Proxy : LoopbackProbe::NotAProxy;
}
