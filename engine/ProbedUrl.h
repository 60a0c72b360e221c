#pragma once
// Which address a download's ranges are asked of: the one the size probe ended at after its
// redirects, so that every range comes from the server whose validators the probe saw (a
// redirector may send each request to another mirror); the typed one when that refuses.
#include "platform/core/CString.h"
#include "platform/core/WinHttpRequest.h"

// The URL the last Send of pHttpReq ended at after its redirects; strTypedUrl when it cannot
// be read.
CString ProbedUrl(IWinHttpRequestPtr pHttpReq, const CString& strTypedUrl);

// Whether an answer with this status at the probed URL leaves the typed URL worth asking: a
// link handed out for one request or for a while (401, 403, 404, 405, 410).
bool IsRefusalOfProbedUrl(LONG nStatus);
