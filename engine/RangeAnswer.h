#pragma once
// Whether a server's answer to a ranged GET is the range that was asked for, of the file
// version the size probe saw, judged at its headers so that a wrong answer is stopped before
// its body is taken.
#include "engine/FileVersion.h"
#include "platform/core/WinHttpRequest.h"

// The status of an answer that carries the range asked for.
constexpr LONG kPartialContent = 206;
// The status of an answer that carries the whole file, whatever range was asked for.
constexpr LONG kOk = 200;

// The byte range a segment expects: nFirst to nLast of a file of nFileSize bytes, from the
// version the size probe saw.
struct ExpectedRange {
    ULONGLONG nFirst = 0;
    ULONGLONG nLast = 0;
    ULONGLONG nFileSize = 0;
    FileVersion version;
};

// Whether an answer with this status can carry the range: 206 always; 200 only when the
// range is the whole file, since a server without ranges answers every GET with 200 and the
// whole file, which is then exactly what was asked for.
bool IsRangeStatus(LONG nStatus, const ExpectedRange& range);

// The span nLast - nFirst + 1 when the status can carry the range (IsRangeStatus), a
// "Content-Range" is equal to the expected range (required with 206, optional with 200),
// when "Content-Length" is present, that length is equal to the span, and, unless the range
// is the whole file, the answer is of the expected version (IsSameVersion); -1 otherwise.
// An answer for the whole file is one version by itself, so it may be a newer one.
LONGLONG RangeAnswerSpan(const IResponseHead& head, const ExpectedRange& range);
