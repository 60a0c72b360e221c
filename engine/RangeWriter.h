#pragma once
// Writes one try's bytes at their place in the download's file as they arrive, a chunk at a
// time, so that no range is ever held whole in memory, and reports each write to the
// scheduler once it has returned. Only the bytes the scheduler gives this connection are
// written: none past its piece's end, and none that another connection brought first.
#include "engine/ByteRange.h"
#include "engine/SegmentParam.h"

#include <climits>
#include <cstddef>
#include <optional>
#include <vector>

class RangeWriter {
  public:
    // Bytes gathered before they are written: few calls to the file system and the lock,
    // and at most this much memory per connection.
    static constexpr std::size_t kChunkBytes = 1024 * 1024;
    static_assert(kChunkBytes <= UINT_MAX, "CFile::WriteAt takes a chunk's size as a UINT");

    // For a try at piece nPiece that asked for range.
    RangeWriter(const SegmentParam& segment, std::size_t nPiece, const AskedRange& range);

    // Takes the next bytes of the answer; false when the connection should stop: the piece
    // has all its bytes before this answer brought all it was asked for (IsNoLongerNeeded),
    // or earlier ones could not be written. An answer that brought all it was asked for is
    // not stopped here, so that the request still sees a body that runs on past its length.
    bool Take(const BYTE* pData, std::size_t nBytes);
    // The answer carries the file from its first byte instead of the range asked for: a 200.
    // Of a file served in ranges, this answer carries the download for every connection
    // (RangeScheduler::CarryWholeFile), unless another one does already: false then, and this
    // connection is let go (IsNoLongerNeeded) for good, whatever becomes of that carrier.
    bool TakeWholeFile();
    // The answer, a 200 taken for the range asked, brings the file from its first byte on, up
    // to the range's end: the bytes before the range are skipped.
    void TakeFromFirstByte();
    // Writes what is gathered; false when the file refused it or the download is no longer
    // current (a later one owns the shared state: nothing of this one may count there).
    bool Flush();
    // Bytes of the answer received so far, and the bytes it should bring: none for a body
    // that runs to its end.
    ULONGLONG Received() const { return m_nReceived; }
    std::optional<ULONGLONG> Expected() const;
    // True when the answer brought all it should: its length, or, without a known end,
    // whatever it brought before it ended.
    bool HasWholeAnswer() const;
    // Of those, the bytes that were this connection's to write.
    ULONGLONG Gained() const { return m_nGained; }
    // True when the piece has all its bytes, brought by this answer or another connection.
    bool IsPieceDone() const;
    // True when this connection is not needed any more: the piece has all its bytes while
    // this answer has not yet brought all it was asked for (the piece was cut short, or
    // another connection was quicker), another connection carries the whole file, or this
    // one was let go for a carrier (TakeWholeFile, ShouldStop).
    bool IsNoLongerNeeded() const;
    // Asked by the request while it runs: true when it should stop, as IsNoLongerNeeded. A
    // stop for another connection that carries the whole file lets this one go for good: the
    // carrier's answer may be cut, and the carrier gone, before this stop is judged.
    bool ShouldStop();
    // The system's error of the write the file refused; 0 while none was.
    int OsError() const { return m_nOsError; }

  private:
    bool Gather(const BYTE* pData, std::size_t nBytes, ULONGLONG nOffset);
    bool IsShortOfItsAnswer() const;

    const SegmentParam& m_segment;
    const std::size_t m_nPiece;
    AskedRange m_answer; // the bytes the answer brings
    bool m_bCarrier = false;
    bool m_bLetGo = false;
    std::vector<BYTE> m_chunk;
    ULONGLONG m_nChunkOffset = 0; // where the gathered bytes go
    ULONGLONG m_nReceived = 0;
    ULONGLONG m_nGained = 0;
    int m_nOsError = 0;
};
