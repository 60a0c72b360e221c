#include "engine/SegmentPlan.h"

std::vector<SegmentRange> PlanSegments(UINT nFileSize, UINT nThreadCount) {
    std::vector<SegmentRange> ranges;
    if (nThreadCount == 0) {
        return ranges;
    }
    const UINT nBlock = nFileSize / nThreadCount;
    UINT nPosition = 0;
    for (UINT i = 0; i < nThreadCount && nPosition < nFileSize; ++i) {
        SegmentRange range;
        range.nStart = static_cast<LONG>(nPosition);
        nPosition += nBlock;
        if (nPosition >= nFileSize) {
            nPosition = nFileSize - 1;
        }
        range.nEnd = static_cast<LONG>(nPosition);
        nPosition += 1;
        ranges.push_back(range);
    }
    return ranges;
}
