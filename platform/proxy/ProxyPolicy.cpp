// The proxy hooks of the request object (platform/core/ProxyHooks.h), as this layer fills them:
// a connection to an address of this machine is made here, and kept only when the listener
// that took it may be trusted (ListenerTrust.h); other connections are left to libcurl. Their
// context is the program's own proxy (ProxyUse), or null when there is none to look after.
#include "platform/core/ProxyHooks.h"
#include "platform/proxy/ListenerTrust.h"
#include "platform/proxy/LocalProxy.h"
#include "platform/proxy/ProxyUse.h"
#include "platform/proxy/TcpSocketTable.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listener whose queue is full drops the handshake, which would be retried for minutes.
constexpr int kConnectLimitMs = 10000;

// The program's own proxy is brought back when it has gone; another gets no credentials.
std::string BeforeRequest(void* pContext, const std::string& strServer) {
    auto* const pProxyUse = static_cast<ProxyUse*>(pContext);
    if (pProxyUse == nullptr || strServer != LocalProxyAddress(pProxyUse->Port())) {
        return {};
    }
    pProxyUse->EnsureServed();
    return pProxyUse->Credentials();
}

std::optional<TcpEndpoint> Destination(const curl_sockaddr& address) {
    sockaddr_storage storage{};
    if (address.addrlen > sizeof storage) {
        return std::nullopt;
    }
    std::memcpy(&storage, &address.addr, address.addrlen);
    return TcpEndpoint::FromSockaddr(storage);
}

std::string Where(const curl_sockaddr& address) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (address.family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address.addr);
        ::inet_ntop(AF_INET, &ipv4.sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(ipv4.sin_port));
    }
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address.addr);
    ::inet_ntop(AF_INET6, &ipv6.sin6_addr, host, sizeof host);
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) of "[" + std::string at -O2.
    std::string text = "[";
    return text.append(host).append("]:").append(std::to_string(ntohs(ipv6.sin6_port)));
}

// Connects fd, which does not block, within kConnectLimitMs. Waits for the handshake with
// poll rather than a second connect: libcurl still calls connect on the socket (7.88 does
// so even when told it is connected), and on Linux that call, the first after the
// handshake, returns 0 for the very connection checked here.
bool ConnectNonBlocking(int fd, const curl_sockaddr& address) {
    if (::connect(fd, &address.addr, address.addrlen) != 0 && errno != EINPROGRESS) {
        return false;
    }
    pollfd entry{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&entry, 1, kConnectLimitMs) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        errno = ETIMEDOUT;
        return false;
    }
    errno = error;
    return error == 0;
}

curl_socket_t OpenTrustedSocket(void*, curlsocktype purpose, curl_sockaddr* pAddress,
                                std::string& strRefusal) {
    const int fd = ::socket(pAddress->family, pAddress->socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            pAddress->protocol);
    const std::optional<TcpEndpoint> destination = Destination(*pAddress);
    if (fd < 0 || purpose != CURLSOCKTYPE_IPCXN || !destination || !destination->IsLoopback()) {
        return fd < 0 ? CURL_SOCKET_BAD : fd;
    }
    if (!ConnectNonBlocking(fd, *pAddress)) {
        const int error = errno;
        ::close(fd);
        errno = error; // libcurl reports it
        return CURL_SOCKET_BAD;
    }
    if (std::string why = ReportUntrustedLoopbackPeer(fd, Where(*pAddress)); !why.empty()) {
        strRefusal = std::move(why);
        ::close(fd);
        return CURL_SOCKET_BAD;
    }
    return fd;
}

} // namespace

void InstallProxyPolicy() {
    InstallProxyPolicyFor(nullptr);
}

void InstallProxyPolicyFor(ProxyUse* pProxyUse) {
    ProxyHooks hooks;
    hooks.pContext = pProxyUse;
    hooks.pBeforeRequest = &BeforeRequest;
    hooks.pOpenSocket = &OpenTrustedSocket;
    SetProxyHooks(hooks);
}

void KeepLocalProxyServed() {
    // Never destroyed: download threads may ask it until the process has gone, and the
    // kernel then closes its connection to the keeper.
    static ProxyUse* const proxyUse = new ProxyUse;
    InstallProxyPolicyFor(proxyUse);
}
