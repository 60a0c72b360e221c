#pragma once
// The program's own proxy on loopback, as the rest of the program sees it: the one header of
// this folder its users include. Behind it: the keeper process that holds tinyproxy for all
// running copies, the start-up that registers with it, probes the port and restarts the proxy,
// the runtime folder with its lock files and secret, the user's proxy variables as tinyproxy's
// Upstream lines, and the owner check of a listener on loopback.
#include <curl/curl.h>

#include <cstdint>
#include <string>

// The one home of the address the proxy build sends every request to: the request setup
// names it, the start-up serves it, and the tests hold it against the Port line of the
// packaged tinyproxy configuration.
inline constexpr char kLocalProxyHost[] = "127.0.0.1";
inline constexpr std::uint16_t kLocalProxyPort = 8888;

// "127.0.0.1:<port>", as a proxy setting names it.
inline std::string LocalProxyAddress(std::uint16_t port = kLocalProxyPort) {
    return std::string(kLocalProxyHost) + ":" + std::to_string(port);
}

// Brings up the program's proxy for as long as the process lives (ProxyUse.h), and has every
// request object that names that proxy make sure it still serves before it is used.
void KeepLocalProxyServed();

// What every request object set to use a proxy calls before use, from whatever thread creates
// it (each download's first request, and each connection's): the check KeepLocalProxyServed
// sets, when set, for the server as SetProxy names it ("127.0.0.1:8888"); then the credentials
// ("user:secret") the program's own proxy there asks for (ProxySecret.h), empty for a proxy not
// ours.
std::string CheckProxyBeforeUse(const std::string& strServer);

// libcurl's socket callbacks for a request that goes through a proxy named on the request
// object. A connection to an address of this machine is made here, and kept only when the
// listener that took it belongs to this user, root or a system account (ListenerTrust.h):
// otherwise it is closed before a byte is sent, one line on standard error names the
// owner, and libcurl fails the request as unable to connect. Other connections are left to
// libcurl.

// CURLOPT_OPENSOCKETFUNCTION.
curl_socket_t OpenProxySocket(void* pUser, curlsocktype purpose, curl_sockaddr* pAddress);

// CURLOPT_SOCKOPTFUNCTION: tells libcurl which sockets OpenProxySocket has connected.
int ProxySocketOptions(void* pUser, curl_socket_t fd, curlsocktype purpose);

// Why OpenProxySocket last refused a listener on this thread (whose it is), once; empty when
// it refused none since the last call. libcurl runs the callback on the thread of the
// transfer, so the request that failed to connect reads its own reason here.
std::string TakeProxySocketRefusal();
