#pragma once
// The version of the remote file that the size probe saw, by the validators its answer named,
// so that every range can be asked for from that version and an answer from another refused.
#include "platform/core/CString.h"
#include "platform/core/WinHttpRequest.h"

// The "ETag" and "Last-Modified" values of an answer, and its "Date", by which a date is
// judged; each empty when the answer lacked it.
struct FileVersion {
    CString strETag;
    CString strLastModified;
    CString strDate;
};

// The validators of the response pHttpReq holds after its Send.
FileVersion ReadFileVersion(IWinHttpRequestPtr pHttpReq);

// The "If-Range" value that asks for this version, as RFC 9110 allows it: the ETag when it
// is a well-formed strong entity-tag (a quoted text of visible ASCII); else, when there is no
// ETag at all, the Last-Modified date when it is strong, at least a second older than the
// Date of the answer that named it (a file rewritten within that second could keep it);
// else empty, and no If-Range is sent. Servers answer other forms in odd ways (WEBrick's
// unquoted ETag brings a 304).
CString IfRangeValue(const FileVersion& version);

// False when the answer names an ETag or a Last-Modified date that differs from the one
// version has; a validator that either side lacks is not compared. ETags are compared with
// their weakness ignored, since some servers weaken a strong ETag in some answers only.
bool IsSameVersion(const IResponseHead& head, const FileVersion& version);
