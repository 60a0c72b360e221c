#pragma once
// The kernel's table of this machine's TCP sockets (/proc/net/tcp and /proc/net/tcp6), the
// one place the program reads it: who listens where, and who owns the far end of a
// connection on loopback. Every user's sockets are listed, with the owner's uid; the inode
// ties a socket to a process's descriptors (/proc/<pid>/fd) only for processes one may see.
#include <array>
#include <cstdint>
#include <optional>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

// An IPv4 or IPv6 address and port; IPv4 is held as IPv6 maps it (::ffff:a.b.c.d), so that
// a socket of either table compares with one of the other.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;

    bool operator==(const TcpEndpoint&) const = default;

    // From a socket address (AF_INET or AF_INET6); nullopt for any other family.
    static std::optional<TcpEndpoint> FromSockaddr(const sockaddr_storage& address);
    // 127.0.0.1 (IPv4, mapped) at port.
    static TcpEndpoint Loopback4(std::uint16_t port);

    // 0.0.0.0 or ::, where a listener takes connections to any local address.
    bool IsWildcard() const;
    // 127.0.0.0/8 (plain or mapped) or ::1.
    bool IsLoopback() const;
};

struct TcpSocketEntry {
    TcpEndpoint local;
    TcpEndpoint remote;
    bool bListening = false;
    uid_t owner = 0;
    unsigned long inode = 0; // 0 for a connection no process has accepted yet

    // True when the socket listens where a connection to destination may land: bound there,
    // or to a wildcard address of either family at its port.
    bool TakesConnectionsTo(const TcpEndpoint& destination) const;
};

// Every TCP socket of both tables, IPv4 first; empty when neither can be read.
std::vector<TcpSocketEntry> ReadTcpSockets();
