#pragma once
// The request object behind CLSID_WinHttpRequest, built on one libcurl easy handle: the
// order of its calls and what a Send leaves behind. libcurl's options, the response check
// and the stall watch each live in their own file.
#include "platform/core/WinHttpRequest.h"

// Creates a request object holding one reference; E_OUTOFMEMORY when libcurl cannot
// provide a handle.
HRESULT CreateCurlHttpRequest(IWinHttpRequest** ppRequest);
