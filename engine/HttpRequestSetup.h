#pragma once
// Creates a thread's request object, routed through the local proxy when the build says so.
#include "platform/core/WinHttpRequest.h"

// Fills pHttpReq with a new request object ready for its first request. Returns the
// failing result, with pHttpReq empty, when the object cannot be created or configured.
HRESULT CreateHttpRequest(IWinHttpRequestPtr& pHttpReq);
