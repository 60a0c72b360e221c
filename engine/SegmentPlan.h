#pragma once
// How a file is cut into byte ranges, one per worker.
#include "platform/core/WinTypes.h"

#include <vector>

struct SegmentRange {
    LONGLONG nStart = 0;
    LONGLONG nEnd = 0; // the last byte, inclusive as sent

    friend bool operator==(const SegmentRange&, const SegmentRange&) = default;
};

// Consecutive ranges of size / threads + 1 bytes, the last one ending at the file's last
// byte (10 bytes in 3 give 0-3, 4-7, 8-9). No range reaches past the end: some servers
// refuse such a range (416 or 400) instead of clipping it. A range that would start past
// the last byte is left out, so a file smaller than the thread count gets fewer ranges and
// an empty file none. nFileSize must be below 2^63.
std::vector<SegmentRange> PlanSegments(ULONGLONG nFileSize, UINT nThreadCount);
