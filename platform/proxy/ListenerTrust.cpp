#include "platform/proxy/ListenerTrust.h"

#include "platform/proxy/TcpSocketTable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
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

// Each refusal is said once, not for every connection of every download.
void SayOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(text).second) {
        std::fprintf(stderr, "torvane: %s\n", text.c_str());
    }
}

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

} // namespace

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
