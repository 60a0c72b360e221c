#pragma once
// libcurl's socket callbacks for a request that goes through a proxy named on the request
// object (the proxy hooks LocalProxy.h installs). A connection to an address of this machine
// is made here, and kept only when the listener that took it may be trusted
// (ListenerTrust.h); other connections are left to libcurl.
#include <curl/curl.h>

#include <string>

// CURLOPT_OPENSOCKETFUNCTION.
curl_socket_t OpenProxySocket(void* pUser, curlsocktype purpose, curl_sockaddr* pAddress);

// CURLOPT_SOCKOPTFUNCTION: tells libcurl which sockets OpenProxySocket has connected.
int ProxySocketOptions(void* pUser, curl_socket_t fd, curlsocktype purpose);

// Why OpenProxySocket last refused a listener on this thread (whose it is), once; empty when
// it refused none since the last call. libcurl runs the callback on the thread of the
// transfer, so the request that failed to connect reads its own reason here.
std::string TakeProxySocketRefusal();
