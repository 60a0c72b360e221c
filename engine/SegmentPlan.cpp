#include "engine/SegmentPlan.h"

std::vector<SegmentRange> PlanSegments(ULONGLONG nFileSize, UINT nThreadCount) {
    std::vector<SegmentRange> ranges;
    if (nThreadCount == 0) {
        return ranges;
    }
    const ULONGLONG nBlock = nFileSize / nThreadCount;
    ULONGLONG nPosition = 0;
    for (UINT i = 0; i < nThreadCount && nPosition < nFileSize; ++i) {
        SegmentRange range;
        range.nStart = static_cast<LONGLONG>(nPosition);
        nPosition += nBlock;
        if (nPosition >= nFileSize) {
            nPosition = nFileSize - 1;
        }
        range.nEnd = static_cast<LONGLONG>(nPosition);
        nPosition += 1;
        ranges.push_back(range);
    }
    return ranges;
}
