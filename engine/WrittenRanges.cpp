/*
 * Keeps the written parts of a file as a map of disjoint half-open ranges, and converts them to
 * ByteRange, whose end is inclusive, on the way out. Additions merge on entry, so the queries need
 * no merging of their own. The free functions work on plain lists and take no lock.
 */
#include "engine/WrittenRanges.h"

#include <algorithm>
#include <iterator>

WrittenRanges::WrittenRanges(const std::vector<ByteRange>& ranges) {
    for (const ByteRange& range : ranges) {
        Add(range.nStart, range.Length());
    }
}

void WrittenRanges::Add(ULONGLONG nOffset, ULONGLONG nBytes) {
    // An empty entry would break the nEnd - 1 in Ranges().
    if (nBytes == 0) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    ULONGLONG nStart = nOffset;
    ULONGLONG nEnd = nOffset + nBytes;
    // Every range that overlaps or touches the new one is joined into it.
    auto it = m_ends.upper_bound(nStart);
    // One step back is enough, since stored ranges never touch each other. With 0-10 and 20-30
    // held (ends exclusive), adding 10 bytes at 10 joins both into 0-30.
    if (it != m_ends.begin() && std::prev(it)->second >= nStart) {
        --it;
    }
    while (it != m_ends.end() && it->first <= nEnd) {
        nStart = std::min(nStart, it->first);
        nEnd = std::max(nEnd, it->second);
        it = m_ends.erase(it);
    }
    m_ends.emplace(nStart, nEnd);
}

ULONGLONG WrittenRanges::FromStart() const {
    const std::lock_guard lock(m_mutex);
    // Merging leaves at most one range starting at 0, and its end is the first gap.
    const auto first = m_ends.find(0);
    return first == m_ends.end() ? 0 : first->second;
}

std::vector<ByteRange> WrittenRanges::Ranges() const {
    const std::lock_guard lock(m_mutex);
    std::vector<ByteRange> ranges;
    ranges.reserve(m_ends.size());
    for (const auto& [nStart, nEnd] : m_ends) {
        ranges.push_back({nStart, nEnd - 1});
    }
    return ranges;
}

ULONGLONG WrittenRanges::Bytes() const {
    // Ranges() takes the lock, which is not recursive, so it must not be held here.
    return BytesIn(Ranges());
}

// Expects written sorted by start. With 10-19 written of 30 bytes, the result is 0-9 and 20-29.
std::vector<ByteRange> MissingRanges(const std::vector<ByteRange>& written, ULONGLONG nFileSize) {
    std::vector<ByteRange> missing;
    ULONGLONG nNext = 0;
    for (const ByteRange& range : written) {
        if (range.nStart > nNext) {
            missing.push_back({nNext, range.nStart - 1});
        }
        // The maximum keeps a range lying inside an earlier one from moving the position back.
        nNext = std::max(nNext, range.nEnd + 1);
    }
    if (nNext < nFileSize) {
        missing.push_back({nNext, nFileSize - 1});
    }
    return missing;
}

ULONGLONG BytesIn(const std::vector<ByteRange>& ranges) {
    ULONGLONG nBytes = 0;
    for (const ByteRange& range : ranges) {
        nBytes += range.Length();
    }
    return nBytes;
}
