#include "platform/core/LoopbackPeerOwner.h"

#include "platform/core/TcpSocketTable.h"

#include <optional>
#include <sys/socket.h>
#include <thread>

namespace {

constexpr auto kPoll = std::chrono::milliseconds(5);

std::optional<TcpEndpoint> EndpointOf(int fd, int (*query)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (query(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return std::nullopt;
    }
    return TcpEndpoint::FromSockaddr(address);
}

bool TakesConnectionsTo(const TcpSocketEntry& entry, const TcpEndpoint& peer) {
    return entry.bListening && entry.local.port == peer.port &&
           (entry.local == peer || entry.local.IsWildcard());
}

// The far end's socket is the one whose local end is our peer and whose remote end is us.
std::vector<uid_t> FindOwners(const TcpEndpoint& self, const TcpEndpoint& peer) {
    const std::vector<TcpSocketEntry> sockets = ReadTcpSockets();
    std::vector<uid_t> owners;
    bool bListed = false;
    for (const TcpSocketEntry& entry : sockets) {
        if (!entry.bListening && entry.local == peer && entry.remote == self) {
            bListed = true;
            if (entry.inode != 0) {
                owners.push_back(entry.owner);
            }
        } else if (TakesConnectionsTo(entry, peer)) {
            owners.push_back(entry.owner);
        }
    }
    return bListed ? owners : std::vector<uid_t>{};
}

} // namespace

std::vector<uid_t> LoopbackPeerOwners(int fd, std::chrono::milliseconds limit) {
    const std::optional<TcpEndpoint> self = EndpointOf(fd, ::getsockname);
    const std::optional<TcpEndpoint> peer = EndpointOf(fd, ::getpeername);
    if (!self || !peer) {
        return {};
    }
    // The far end shows once the kernel has handled the handshake's last packet, which on
    // loopback is at once; the limit is for a machine under load.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<uid_t> owners = FindOwners(*self, *peer);
        if (!owners.empty() || std::chrono::steady_clock::now() > deadline) {
            return owners;
        }
        std::this_thread::sleep_for(kPoll);
    }
}
