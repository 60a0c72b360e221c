#pragma once
// A span of the file's bytes, as a Range header names it: the plan, the scheduler, the
// request, the answer check and the writer all speak of ranges in this one type.
#include "platform/core/WinTypes.h"

// The last byte of a file whose size is not known yet: asked for as "bytes=N-".
constexpr ULONGLONG kUnknownEnd = 0x7FFFFFFFFFFFFFFE;

struct ByteRange {
    ULONGLONG nStart = 0; // the first byte
    ULONGLONG nEnd = 0;   // the last byte, inclusive, as "bytes=nStart-nEnd" sends it

    ULONGLONG Length() const { return nEnd - nStart + 1; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
