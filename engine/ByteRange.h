#pragma once
// A span of the file's bytes. Every range in the engine, from the plan to the part file's
// record, is this one type, with its last byte inclusive, as a Range header names it.
#include "platform/core/WinTypes.h"

#include <optional>
#include <vector>

struct ByteRange {
    ULONGLONG nStart = 0; // the first byte
    ULONGLONG nEnd = 0;   // the last byte, inclusive

    ULONGLONG Length() const { return nEnd - nStart + 1; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// What a request asks for: a range, or, for a file whose size is not known, everything from
// its first byte to the body's end ("bytes=N-").
struct AskedRange {
    ULONGLONG nStart = 0;
    std::optional<ULONGLONG> nEnd; // the last byte, inclusive; none: to the body's end

    AskedRange() = default;
    AskedRange(const ByteRange& range) : nStart(range.nStart), nEnd(range.nEnd) {}
    AskedRange(ULONGLONG nFrom, std::optional<ULONGLONG> nLast) : nStart(nFrom), nEnd(nLast) {}
    friend bool operator==(const AskedRange&, const AskedRange&) = default;
};

// The bytes the ranges hold.
ULONGLONG BytesIn(const std::vector<ByteRange>& ranges);
