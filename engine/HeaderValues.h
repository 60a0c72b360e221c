#pragma once
// Strict readings of the response headers the engine acts on.
#include "platform/core/CString.h"

#include <optional>

// The value of a "Content-Length" header: the size when it is a plain decimal number
// below 2^63, or -1 (empty, signed, not a number, or too large for a file offset).
LONGLONG ParseContentLength(const CString& strValue);

// What a "Content-Range" value says: the body is bytes nFirst to nLast of a file of nFileSize.
struct ContentRange {
    ULONGLONG nFirst = 0;
    ULONGLONG nLast = 0;
    ULONGLONG nFileSize = 0;
};

// "bytes nFirst-nLast/nFileSize" read, when it is a range within the file; nothing for
// anything else (an unknown size "*" included).
std::optional<ContentRange> ParseContentRange(const CString& strValue);

// True when a "Content-Range" value says the body is exactly bytes nFirst to nLast of a
// file of nFileSize bytes ("bytes nFirst-nLast/nFileSize").
bool IsContentRange(const CString& strValue, ULONGLONG nFirst, ULONGLONG nLast,
                    ULONGLONG nFileSize);
