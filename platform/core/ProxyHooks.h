#pragma once
// What the request object needs from the policy of a proxy it is told to use (SetProxy), as a
// small table of hooks that the layer holding that policy fills at start-up, as libcurl takes
// a socket opener (CURLOPT_OPENSOCKETFUNCTION): this layer never includes that one. A hook
// left empty leaves that step to libcurl, as the direct build and most tests want.
#include <curl/curl.h>

#include <string>

struct ProxyHooks {
    // Before a request through the proxy strServer ("127.0.0.1:8888"), on the thread that makes
    // it: may bring that proxy back; returns the credentials it asks for ("user:secret"),
    // empty for none.
    std::string (*pBeforeRequest)(const std::string& strServer) = nullptr;
    // When a connection to the proxy opens: connects it, and keeps it only when its peer may
    // be trusted (CURLOPT_OPENSOCKETFUNCTION, then CURLOPT_SOCKOPTFUNCTION).
    curl_opensocket_callback pOpenSocket = nullptr;
    curl_sockopt_callback pSocketOptions = nullptr;
    // When one was refused: why, once; empty when none was since the last call on this thread.
    std::string (*pTakeRefusal)() = nullptr;
};

// Replaces the table; requests already under way keep what they read.
void SetProxyHooks(const ProxyHooks& hooks);

// The table as it is now.
ProxyHooks CurrentProxyHooks();
