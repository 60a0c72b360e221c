#pragma once
// What the request object needs from the policy of a proxy it is told to use (SetProxy), as a
// small table of hooks that the layer holding that policy fills at start-up: this layer never
// includes that one. Each hook gets the policy's own context, as libcurl hands each callback
// its data pointer. Without a socket opener there is no check of who listens where the proxy
// is, and the request object sends nothing through a proxy: a request then fails, saying the
// check is missing. The direct build, which sets no proxy, needs none.
#include <curl/curl.h>

#include <string>

struct ProxyHooks {
    // The policy's state, handed to every hook.
    void* pContext = nullptr;
    // Before a request through the proxy strServer ("127.0.0.1:8888"), on the thread that makes
    // it: may bring that proxy back; returns the credentials it asks for ("user:secret"), empty
    // for none. Null: none.
    std::string (*pBeforeRequest)(void* pContext, const std::string& strServer) = nullptr;
    // When a connection to the proxy opens (libcurl's CURLOPT_OPENSOCKETFUNCTION): a socket,
    // connected when the policy checked its peer, or CURL_SOCKET_BAD with why in strRefusal.
    curl_socket_t (*pOpenSocket)(void* pContext, curlsocktype purpose, curl_sockaddr* pAddress,
                                 std::string& strRefusal) = nullptr;
};

// Replaces the table; requests already under way keep what they read.
void SetProxyHooks(const ProxyHooks& hooks);

// The table as it is now.
ProxyHooks CurrentProxyHooks();
