#pragma once
// The request object behind CLSID_WinHttpRequest, built on one libcurl easy handle.
#include "platform/core/WinHttpRequest.h"

// Creates a request object holding one reference; E_OUTOFMEMORY when libcurl cannot
// provide a handle.
HRESULT CreateCurlHttpRequest(IWinHttpRequest** ppRequest);
