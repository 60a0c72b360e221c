#include "engine/SegmentPlan.h"

std::vector<ByteRange> PlanSegments(ULONGLONG nFileSize, UINT nThreadCount) {
    std::vector<ByteRange> ranges;
    if (nThreadCount == 0) {
        return ranges;
    }
    const ULONGLONG nBlock = nFileSize / nThreadCount;
    ULONGLONG nPosition = 0;
    for (UINT i = 0; i < nThreadCount && nPosition < nFileSize; ++i) {
        ByteRange range;
        range.nStart = nPosition;
        nPosition += nBlock;
        if (nPosition >= nFileSize) {
            nPosition = nFileSize - 1;
        }
        range.nEnd = nPosition;
        nPosition += 1;
        ranges.push_back(range);
    }
    return ranges;
}
