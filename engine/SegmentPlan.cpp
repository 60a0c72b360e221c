/*
 * Cuts a byte count into inclusive ranges and finds the gaps that written ranges leave.
 * PlanMissing shares the connections out among such gaps, runs PlanSegments on each gap's length
 * and shifts the parts to the gap's place in the file. Nothing is kept between calls.
 */
#include "engine/SegmentPlan.h"

#include <algorithm>
#include <cstddef>

std::vector<ByteRange> PlanSegments(ULONGLONG nFileSize, UINT nThreadCount) {
    std::vector<ByteRange> ranges;
    if (nThreadCount == 0) {
        return ranges;
    }
    const ULONGLONG nBlock = nFileSize / nThreadCount;
    ULONGLONG nPosition = 0;
    // With 3 bytes in 5 threads nBlock is 0: the ranges are 0-0, 1-1 and 2-2, then nPosition
    // reaches 3 and ends the loop.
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

std::vector<ByteRange> MissingRanges(const std::vector<ByteRange>& written, ULONGLONG nFileSize) {
    std::vector<ByteRange> missing;
    ULONGLONG nNext = 0;
    for (const ByteRange& range : written) {
        if (range.nStart > nNext) {
            missing.push_back({nNext, range.nStart - 1});
        }
        // The maximum keeps nNext from moving back at an overlap: 0-9 followed by 2-4 leaves it at
        // 10.
        nNext = std::max(nNext, range.nEnd + 1);
    }
    if (nNext < nFileSize) {
        missing.push_back({nNext, nFileSize - 1});
    }
    return missing;
}

namespace {

// How many connections each range gets: one each, then each of the rest to the range with
// the most bytes per connection.
std::vector<UINT> ShareConnections(const std::vector<ByteRange>& ranges, UINT nThreadCount) {
    std::vector<UINT> shares(ranges.size(), 1);
    // Needs at least as many connections as ranges, or the unsigned difference wraps; PlanMissing
    // returns earlier otherwise.
    for (std::size_t nLeft = nThreadCount - ranges.size(); nLeft > 0; --nLeft) {
        std::size_t nBest = 0;
        for (std::size_t i = 1; i < ranges.size(); ++i) {
            // Cross-multiplied to compare bytes per connection without rounding; a tie stays with
            // the earlier range. For 90 and 30 bytes with 4 connections, both spare ones go to the
            // first, giving 3 and 1.
            if (ranges[i].Length() * shares[nBest] > ranges[nBest].Length() * shares[i]) {
                nBest = i;
            }
        }
        ++shares[nBest];
    }
    return shares;
}

} // namespace

MissingPlan PlanMissing(const std::vector<ByteRange>& missing, UINT nThreadCount) {
    MissingPlan plan;
    if (missing.empty() || nThreadCount == 0) {
        return plan;
    }
    if (missing.size() >= nThreadCount) {
        const auto nPlanned = static_cast<std::ptrdiff_t>(nThreadCount);
        plan.planned.assign(missing.begin(), missing.begin() + nPlanned);
        plan.pending.assign(missing.begin() + nPlanned, missing.end());
        return plan;
    }
    const std::vector<UINT> shares = ShareConnections(missing, nThreadCount);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        for (const ByteRange& part : PlanSegments(missing[i].Length(), shares[i])) {
            plan.planned.push_back(
                {missing[i].nStart + part.nStart, missing[i].nStart + part.nEnd});
        }
    }
    return plan;
}
