#pragma once
// The size probe's second way, for servers that refuse HEAD (403, 405 or 501, as signed
// links that allow only GET do) or give it no usable length: one GET of the file from its
// first byte ("Range: bytes=0-"), read at its headers and then closed.
#include "engine/ProbedFile.h"
#include "platform/core/WinHttpRequest.h"

#include <optional>

// Whether a HEAD answered with nStatus may still be followed by a GET that tells the size.
bool IsHeadRefusal(LONG nStatus);

// What the GET told: a 206 whose Content-Range gives the total (the size, with ranges); a 200
// with a Content-Length (the size, without ranges); a 200 without one (neither, the body runs
// to its end). Nothing for any other answer or a failed request, with strReason. strProbedUrl
// is where the GET ended after its redirects.
std::optional<ProbedFile> ProbeWithGet(IWinHttpRequestPtr pHttpReq, const CString& strUrl,
                                       CString& strProbedUrl, CString& strReason);
