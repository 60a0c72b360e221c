#pragma once
// The size probe: what the file is and how the server serves it, asked before anything is
// planned. A HEAD first (GetHttpFileSize); then, where the HEAD was refused (403, 405 or 501,
// as signed links that allow only GET do) or gave no usable length, one GET of the file from
// its first byte ("Range: bytes=0-"), read at its headers and then closed.
#include "engine/ProbedFile.h"
#include "platform/core/WinHttpRequest.h"

#include <optional>

// What the probe learnt of strUrl through pHttpReq: a HEAD's length (served in ranges); a
// GET's 206 whose Content-Range gives the total (in ranges); a GET's 200 with a Content-Length
// (the whole file only); a GET's 200 without one (a body of unknown length). Nothing, with
// strReason, when neither tells. strProbedUrl is where the answer came from after redirects.
std::optional<ProbedFile> ProbeFile(IWinHttpRequestPtr& pHttpReq, const CString& strUrl,
                                    CString& strProbedUrl, CString& strReason);
