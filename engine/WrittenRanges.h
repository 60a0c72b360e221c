#pragma once
// The bytes of a download's file that are written, as ranges: what a stopped download keeps,
// and what its record may claim. Thread-safe: the workers add to it as their writes return.
#include "engine/ByteRange.h"

#include <map>
#include <mutex>
#include <vector>

class WrittenRanges {
  public:
    WrittenRanges() = default;
    explicit WrittenRanges(const std::vector<ByteRange>& ranges);

    // nBytes from nOffset on are written.
    void Add(ULONGLONG nOffset, ULONGLONG nBytes);
    // The written ranges in the file's order, touching ones joined.
    std::vector<ByteRange> Ranges() const;
    ULONGLONG Bytes() const;
    // One past the last byte written without a gap from the file's first: 0 while byte 0 is not.
    ULONGLONG FromStart() const;

  private:
    mutable std::mutex m_mutex;
    std::map<ULONGLONG, ULONGLONG> m_ends; // first byte to one past the last
};

// The ranges of a file of nFileSize bytes that written lacks, in the file's order.
std::vector<ByteRange> MissingRanges(const std::vector<ByteRange>& written, ULONGLONG nFileSize);
// The bytes the ranges hold.
ULONGLONG BytesIn(const std::vector<ByteRange>& ranges);
