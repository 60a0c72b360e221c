#pragma once
// libcurl's socket callbacks for a request that goes through a proxy named on the request
// object. A connection to an address of this machine is made here, and kept only when the
// listener that took it belongs to this user, root or a system account (ListenerTrust.h):
// otherwise it is closed before a byte is sent, one line on standard error names the
// owner, and libcurl fails the request as unable to connect. Other connections are left to
// libcurl.
#include <curl/curl.h>

// CURLOPT_OPENSOCKETFUNCTION.
curl_socket_t OpenProxySocket(void* pUser, curlsocktype purpose, curl_sockaddr* pAddress);

// CURLOPT_SOCKOPTFUNCTION: tells libcurl which sockets OpenProxySocket has connected.
int ProxySocketOptions(void* pUser, curl_socket_t fd, curlsocktype purpose);
