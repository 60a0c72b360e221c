#pragma once
// Creates a thread's request object, routed through the local proxy when the build says so.
#include "platform/core/WinHttpRequest.h"

#include <string>

// Fills pHttpReq with a new request object ready for its first request. Returns the
// failing result, with pHttpReq empty, when the object cannot be created or configured.
HRESULT CreateHttpRequest(IWinHttpRequestPtr& pHttpReq);

// The proxy the proxy build sends every request through: 127.0.0.1:8888, unless a test
// named one of its own.
std::wstring LocalProxyServer();

// Lets tests run their proxy on a port of their choosing; applies to every request object
// created afterwards (the direct build ignores it). Empty goes back to 127.0.0.1:8888.
void SetLocalProxyServerForTests(std::wstring server);
