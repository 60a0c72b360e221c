/*
 * Turns the kernel's two text tables into entries: each row is split into fields, then its two
 * endpoints are decoded from hex. Every address ends in the same 16-byte form, whether it came
 * from a table or a sockaddr, so endpoints compare with plain ==. A row that does not parse is
 * dropped, and a table that cannot be opened adds nothing, without any report. No state is kept
 * between calls.
 */
#include "platform/proxy/TcpSocketTable.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>

namespace {

constexpr char kListenState[] = "0A";

// An IPv4 address (4 bytes in network order) in the one form kept: ::ffff:a.b.c.d.
std::array<std::uint8_t, 16> MappedIpv4(const void* pIpv4) {
    std::array<std::uint8_t, 16> address{};
    address[10] = address[11] = 0xff;
    std::memcpy(address.data() + 12, pIpv4, 4);
    return address;
}

// The kernel prints an address as 32-bit words in host order, each in hex: one word for
// IPv4, four for IPv6.
bool ParseHexAddress(const std::string& hex, std::array<std::uint8_t, 16>& address) {
    if (hex.size() != 8 && hex.size() != 32) {
        return false;
    }
    std::array<std::uint8_t, 16> bytes{};
    const std::size_t nWords = hex.size() / 8;
    for (std::size_t i = 0; i < nWords; ++i) {
        char* end = nullptr;
        const std::string word = hex.substr(i * 8, 8);
        const auto value = static_cast<std::uint32_t>(std::strtoul(word.c_str(), &end, 16));
        if (*end != '\0') {
            return false;
        }
        // Copying the number's own bytes undoes the host-order printing: on a little-endian
        // machine 0100007F becomes the bytes 7F 00 00 01, that is 127.0.0.1.
        std::memcpy(bytes.data() + i * 4, &value, 4);
    }
    address = nWords == 1 ? MappedIpv4(bytes.data()) : bytes;
    return true;
}

// "ADDRESS:PORT" as the table prints it.
bool ParseEndpoint(const std::string& text, TcpEndpoint& endpoint) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || !ParseHexAddress(text.substr(0, colon), endpoint.address)) {
        return false;
    }
    char* end = nullptr;
    const unsigned long port = std::strtoul(text.c_str() + colon + 1, &end, 16);
    endpoint.port = static_cast<std::uint16_t>(port);
    // The range is tested on the wide value, as the cast has already cut the port to 16 bits: 1F90
    // gives 8080, while 10000 would be stored as 0 and is refused here.
    return *end == '\0' && port <= 0xffff;
}

// "sl local remote st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...", read
// with sscanf: the table may list thousands of sockets, and it is read for every connection.
std::optional<TcpSocketEntry> ParseLine(const std::string& line) {
    char local[64] = {};
    char remote[64] = {};
    char state[8] = {};
    unsigned long uid = 0;
    TcpSocketEntry entry;
    // Starred fields are skipped and not counted, so 5 means the row reached its inode. Each width
    // is one less than its buffer, leaving room for the terminator.
    if (std::sscanf(line.c_str(), "%*s %63s %63s %7s %*s %*s %*s %lu %*s %lu", local, remote, state,
                    &uid, &entry.inode) != 5 ||
        !ParseEndpoint(local, entry.local) || !ParseEndpoint(remote, entry.remote)) {
        return std::nullopt;
    }
    entry.bListening = std::string(state) == kListenState;
    entry.owner = static_cast<uid_t>(uid);
    return entry;
}

void ReadTable(const char* pszPath, std::vector<TcpSocketEntry>& entries) {
    std::ifstream table(pszPath);
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        if (std::optional<TcpSocketEntry> entry = ParseLine(line)) {
            entries.push_back(*entry);
        }
    }
}

bool IsMappedIpv4(const std::array<std::uint8_t, 16>& address) {
    static constexpr std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address.data(), kPrefix, sizeof kPrefix) == 0;
}

} // namespace

std::optional<TcpEndpoint> TcpEndpoint::FromSockaddr(const sockaddr_storage& address) {
    TcpEndpoint endpoint;
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        endpoint.address = MappedIpv4(&ipv4.sin_addr);
        // Ports are kept in host order, as ParseEndpoint and Loopback4 give them; without the swap
        // the same port could compare unequal.
        endpoint.port = ntohs(ipv4.sin_port);
        return endpoint;
    }
    if (address.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(endpoint.address.data(), &ipv6.sin6_addr, 16);
        endpoint.port = ntohs(ipv6.sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

TcpEndpoint TcpEndpoint::Loopback4(std::uint16_t port) {
    static constexpr std::uint8_t kLoopback[4] = {127, 0, 0, 1};
    TcpEndpoint endpoint;
    endpoint.address = MappedIpv4(kLoopback);
    endpoint.port = port;
    return endpoint;
}

bool TcpEndpoint::IsWildcard() const {
    static constexpr std::array<std::uint8_t, 16> kAny{};
    static constexpr std::array<std::uint8_t, 16> kMappedAny{0, 0, 0,    0,    0, 0, 0, 0,
                                                             0, 0, 0xff, 0xff, 0, 0, 0, 0};
    return address == kAny || address == kMappedAny;
}

bool TcpEndpoint::IsLoopback() const {
    std::array<std::uint8_t, 16> ipv6Loopback{};
    ipv6Loopback[15] = 1;
    return address == ipv6Loopback || (IsMappedIpv4(address) && address[12] == 127);
}

bool TcpSocketEntry::TakesConnectionsTo(const TcpEndpoint& destination) const {
    return bListening && local.port == destination.port &&
           (local == destination || local.IsWildcard());
}

std::vector<TcpSocketEntry> ReadTcpSockets() {
    // The tables are read one after the other, not as one snapshot: a socket opened or closed
    // meanwhile may be missing or out of date.
    std::vector<TcpSocketEntry> entries;
    ReadTable("/proc/net/tcp", entries);
    ReadTable("/proc/net/tcp6", entries);
    return entries;
}
