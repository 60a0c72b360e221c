#pragma once
// Writes a range's bytes at their place in the download's file as they arrive, a chunk at a
// time, and counts them in g_nDownloaded, so that no range is ever held whole in memory.
#include "engine/SegmentParam.h"

#include <cstddef>
#include <vector>

class RangeWriter {
  public:
    // Bytes gathered before they are written: few calls to the file system and the lock,
    // and at most this much memory per connection.
    static constexpr std::size_t kChunkBytes = 1024 * 1024;

    explicit RangeWriter(const SegmentParam& segment);

    // Takes the next bytes of the range; false when earlier ones could not be written.
    bool Take(const BYTE* pData, std::size_t nBytes);
    // Writes what is gathered; false when the file refused it or the download is no longer
    // current (a later one owns the shared state: nothing of this one may count there).
    bool Flush();
    // Bytes taken so far, written or not.
    ULONGLONG Taken() const { return m_nWritten + m_chunk.size(); }
    // The system's error of the write the file refused; 0 while none was.
    int OsError() const { return m_nOsError; }

  private:
    const SegmentParam& m_segment;
    std::vector<BYTE> m_chunk;
    ULONGLONG m_nWritten = 0;
    int m_nOsError = 0;
};
