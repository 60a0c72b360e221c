#pragma once
// How a file is cut into byte ranges, one per worker, before the download starts.
#include "engine/ByteRange.h"

#include <vector>

// Consecutive ranges of size / threads + 1 bytes, the last one ending at the file's last
// byte (10 bytes in 3 give 0-3, 4-7, 8-9). No range reaches past the end: some servers
// refuse such a range (416 or 400) instead of clipping it. A range that would start past
// the last byte is left out, so a file smaller than the thread count gets fewer ranges and
// an empty file none.
std::vector<ByteRange> PlanSegments(ULONGLONG nFileSize, UINT nThreadCount);

// The ranges of a file of nFileSize bytes that the written ones (in the file's order) lack.
std::vector<ByteRange> MissingRanges(const std::vector<ByteRange>& written, ULONGLONG nFileSize);

// The missing ranges of a file, as its workers fetch them.
struct MissingPlan {
    std::vector<ByteRange> planned; // one per worker started
    std::vector<ByteRange> pending; // taken by the first worker without work
};

// The connections go to the missing ranges in proportion to their bytes, each range cut as
// PlanSegments cuts a file, so that a file missing whole gets PlanSegments's ranges. With
// more ranges than connections, the first ones are planned and the rest wait.
MissingPlan PlanMissing(const std::vector<ByteRange>& missing, UINT nThreadCount);
