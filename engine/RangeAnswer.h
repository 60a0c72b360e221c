#pragma once
// Whether a server's answer to a ranged GET is the range that was asked for, judged at
// its headers so that a wrong answer is stopped before its body is taken.
#include "platform/core/WinHttpRequest.h"

// The status of an answer that carries the range asked for.
constexpr LONG kPartialContent = 206;

// The byte range a segment expects: nFirst to nLast of a file of nFileSize bytes.
struct ExpectedRange {
    UINT nFirst = 0;
    UINT nLast = 0;
    UINT nFileSize = 0;
};

// The span nLast - nFirst + 1 when the answer is 206 with "Content-Range" equal to the
// expected range and, when "Content-Length" is present, that length equal to the span;
// -1 otherwise.
LONG RangeAnswerSpan(const IResponseHead& head, const ExpectedRange& range);
