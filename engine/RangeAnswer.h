#pragma once
// Whether a server's answer to a ranged GET is the range that was asked for, judged at
// its headers so that a wrong answer is stopped before its body is taken.
#include "platform/core/WinHttpRequest.h"

// The status of an answer that carries the range asked for.
constexpr LONG kPartialContent = 206;
// The status of an answer that carries the whole file, whatever range was asked for.
constexpr LONG kOk = 200;

// The byte range a segment expects: nFirst to nLast of a file of nFileSize bytes.
struct ExpectedRange {
    UINT nFirst = 0;
    UINT nLast = 0;
    UINT nFileSize = 0;
};

// Whether an answer with this status can carry the range: 206 always; 200 only when the
// range is the whole file, since a server without ranges answers every GET with 200 and the
// whole file, which is then exactly what was asked for.
bool IsRangeStatus(LONG nStatus, const ExpectedRange& range);

// The span nLast - nFirst + 1 when the status can carry the range (IsRangeStatus), a
// "Content-Range" is equal to the expected range (required with 206, optional with 200)
// and, when "Content-Length" is present, that length is equal to the span; -1 otherwise.
LONG RangeAnswerSpan(const IResponseHead& head, const ExpectedRange& range);
