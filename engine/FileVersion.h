#pragma once
// The version of the remote file that the size probe saw, by the validators its answer named,
// so that every range can be asked for from that version and an answer from another refused.
#include "platform/core/CString.h"
#include "platform/core/WinHttpRequest.h"

// The "ETag" and "Last-Modified" values of an answer; empty when the answer lacked one.
struct FileVersion {
    CString strETag;
    CString strLastModified;
};

// The validators of the response pHttpReq holds after its Send.
FileVersion ReadFileVersion(IWinHttpRequestPtr pHttpReq);

// The "If-Range" value that asks for this version: the ETag when it is strong (a weak one
// may not be used there), else the Last-Modified date, else empty (no If-Range is sent).
CString IfRangeValue(const FileVersion& version);

// False when the answer names an ETag or a Last-Modified date that differs from the one
// version has; a validator that either side lacks is not compared. ETags are compared with
// their weakness ignored, since some servers weaken a strong ETag in some answers only.
bool IsSameVersion(const IResponseHead& head, const FileVersion& version);
