#pragma once
// The one record of a download's bytes, shared by its connections while it runs: for each
// piece of the file, what has been asked (its range, the connections fetching it), what has
// been brought (its next byte no connection has brought yet), and, for the whole file, what
// has been written. The writers report each write back to it once the write has returned;
// the total the controller shows, the end of the download, the part file's record and the
// share a continued download starts from are all read from it.
//
// It also hands out the work: a connection asks for work, reports the bytes it receives,
// and hands back what it could not fetch; it never decides alone. A connection whose piece
// is done takes over the back half of the slow piece with the most bytes left; when no half
// is worth a connection of its own, it asks again for the rest of that piece (an end game),
// and whichever copy brings a byte first has it written. A piece that failed is asked
// again, after a pause, from the byte where it stopped. A piece is known by its index.
// Thread-safe.
#include "engine/ByteRange.h"
#include "engine/RetryPolicy.h"
#include "engine/SegmentPlan.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

class RangeScheduler {
  public:
    using Clock = std::chrono::steady_clock;

    // A connection opens a new request for every piece it takes (a round trip or two), so a
    // piece must be worth that. Only a slow piece is cut (kEndGameLag): its owner needs half a
    // second or more for the rest, and a quarter MiB still keeps a connection busy for several
    // round trips at the pace of a good link.
    static constexpr ULONGLONG kMinPiece = 256 * 1024;
    // A piece that has brought nothing for this long, or whose owner at its pace needs longer
    // than this for the rest, is slow: another connection may take half of it, or race it in
    // the end game. Well above what a new connection costs (a TLS handshake or two).
    static constexpr std::chrono::milliseconds kEndGameLag{500};
    // A try that brought this many bytes made progress: the range's tries start again.
    static constexpr ULONGLONG kProgressBytes = 64 * 1024;

    // What a connection is to do next.
    struct Work {
        enum class Kind { Fetch, Wait, Done };
        Kind kind = Kind::Done;
        std::size_t nPiece = 0; // Fetch: the piece it now fetches (with others, in the end game)
        AskedRange range;       // Fetch: the bytes to ask for
        Clock::duration wait{}; // Wait: how long before asking again
    };

    // The part of a connection's bytes that are its to write.
    struct Claim {
        ULONGLONG nOffset = 0;   // where they go in the file
        std::size_t nSkip = 0;   // the bytes to skip first: another connection brought them
        std::size_t nBytes = 0;  // how many to write
        bool bPieceDone = false; // the piece has all its bytes: the connection stops
    };

    // The verdict on a failed try.
    struct Retry {
        bool bGiveUp = false;    // the piece used its tries: the download fails
        UINT nRetries = 0;       // the retries the piece had been given
        Clock::duration pause{}; // how long the connection waits before asking for work
    };

    // The record of a file of nFileSize bytes whose kept ranges are written already, and
    // whose missing ones are fetched as plan has them: piece i is plan.planned[i], kept for
    // the worker started for it; the pending ones follow, for the first worker without work.
    // A file whose size is not known (none) has one piece, 0, planned, from its first byte to
    // the end of the body that brings it.
    RangeScheduler(std::optional<ULONGLONG> nFileSize, const std::vector<ByteRange>& kept,
                   const MissingPlan& plan, ULONGLONG nMinPiece = kMinPiece);

    // The ranges of the planned pieces, piece i first asked as the i-th; the open piece of a
    // file whose size is not known asks from byte 0 to the body's end.
    std::vector<AskedRange> PlannedRanges() const;
    // A worker's first work: its planned piece.
    Work ClaimPlanned(std::size_t nPiece, Clock::time_point now);
    // The next work of a connection that has none: a piece handed back whose pause is over,
    // else the back half of the slow piece with the most bytes left, else the end game, else
    // a wait while pieces are still being fetched, else Done.
    Work ClaimNext(Clock::time_point now);
    // A connection of nPiece brought nBytes of the file from nPosition on: the part that is
    // its to write.
    Claim Receive(std::size_t nPiece, ULONGLONG nPosition, std::size_t nBytes,
                  Clock::time_point now);
    // The connection of nPiece carries the whole file from its first byte instead (a server
    // that ignores ranges): it brings every byte no other connection has brought, and the
    // others are let go. False when another connection carries it already.
    bool CarryWholeFile(std::size_t nPiece);
    // True while a connection other than nPiece's carries the whole file.
    bool IsCarriedByAnother(std::size_t nPiece) const;
    // The carrier brought nBytes from nPosition on: the parts no connection has brought yet,
    // piece by piece, in the file's order.
    std::vector<Claim> ReceiveWhole(ULONGLONG nPosition, std::size_t nBytes, Clock::time_point now);
    // nBytes from nOffset on, brought and claimed earlier, are on the file now. Returns the
    // bytes written in all, each byte counted once however often it was written.
    ULONGLONG Written(ULONGLONG nOffset, ULONGLONG nBytes);
    // The bytes written in all, kept ones included.
    ULONGLONG WrittenBytes() const;
    // The written ranges in the file's order, touching ones joined: what the part file's
    // record may claim.
    std::vector<ByteRange> WrittenRanges() const;
    // One past the last byte written without a gap from the file's first: what may be hashed.
    ULONGLONG WrittenFromStart() const;
    // True once the size is known and every byte of the file is written.
    bool IsWhole() const;
    // The body of nPiece, the piece without a known end, ended where its next byte is: the
    // file has that many bytes, and the piece is done.
    void EndOpenPiece(std::size_t nPiece);
    // The file's size: known from the start, or once its open piece has ended.
    std::optional<ULONGLONG> FileSize() const;
    bool IsPieceDone(std::size_t nPiece) const;
    // The connection's try of nPiece ended without a failure: the piece is done, or it was
    // cut short to end where the connection had already reached, or the connection was let
    // go.
    void Leave(std::size_t nPiece);
    // The connection's try of nPiece failed with a cause a retry may mend, after it brought
    // nGained bytes. The piece goes back for another try, after a pause that grows with its
    // tries without progress, unless it has used them all. A busy answer while other
    // connections are being served costs no try: the others take the piece.
    Retry Fail(std::size_t nPiece, const TryFailure& failure, ULONGLONG nGained,
               Clock::time_point now);

  private:
    struct Piece {
        ULONGLONG nNext = 0;           // the first byte no connection has brought yet
        std::optional<ULONGLONG> nEnd; // the last byte; none while the file's size is not known
        UINT nOwners = 0;              // connections fetching it now
        bool bPlanned = false;         // kept for the worker started for it
        UINT nRetries = 0;             // tries without progress, beyond the first
        UINT nStalls = 0;              // tries that stalled, whatever they brought
        Clock::time_point notBefore;   // when a piece handed back may be asked again
        Clock::time_point claimedAt;   // when its first owner took it
        ULONGLONG nClaimedAt = 0;      // its next byte then
        Clock::time_point lastProgress;
        bool bBodyEnded = false; // the piece without a known end: its body has ended

        bool IsDone() const { return nEnd ? nNext > *nEnd : bBodyEnded; }
        // The bytes not brought yet; 0 for the piece without a known end, which is never cut.
        ULONGLONG Left() const { return IsDone() || !nEnd ? 0 : *nEnd - nNext + 1; }
    };

    Work Fetch(std::size_t nPiece, Clock::time_point now);
    // Adds bytes to the written ones, each counted once.
    void AddWritten(ULONGLONG nOffset, ULONGLONG nBytes);
    // The part of bytes [nPosition, +nBytes) that piece has not been brought yet; its next
    // byte moves past them.
    Claim TakeArrived(Piece& piece, ULONGLONG nPosition, std::size_t nBytes, Clock::time_point now);
    // Cuts the back half off nPiece as a piece of its own, and gives it to the caller.
    Work TakeBackHalf(std::size_t nPiece, Clock::time_point now);
    std::optional<std::size_t> ReadyPiece(Clock::time_point now) const;
    // The piece with the most bytes left of those a single connection fetches slowly.
    std::optional<std::size_t> LargestSlowPiece(Clock::time_point now) const;
    bool IsSlow(const Piece& piece, Clock::time_point now) const;
    bool HasPieceToRetry() const;
    std::optional<Clock::duration> WaitForPieces(Clock::time_point now) const;
    bool AreOthersServed(std::size_t nPiece, Clock::time_point now) const;

    mutable std::mutex m_mutex;
    std::vector<Piece> m_pieces;
    ULONGLONG m_nMinPiece;
    Clock::time_point m_lastProgress; // of any piece
    std::optional<ULONGLONG> m_nFileSize;
    std::optional<std::size_t> m_carrier;     // the piece whose connection carries the whole file
    std::map<ULONGLONG, ULONGLONG> m_written; // the written ranges: first byte to last, inclusive
    ULONGLONG m_nWrittenBytes = 0;
};
