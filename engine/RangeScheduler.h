#pragma once
// What is left of one download, shared by its connections while it runs: for each piece of
// the file, the next byte no connection has brought yet and its last byte. A connection asks
// for work, reports the bytes it receives, and hands back what it could not fetch; it never
// decides alone. A connection whose piece is done takes over the back half of the slow piece
// with the most bytes left; when no half is worth a connection of its own, it asks again for
// the rest of that piece (an end game), and whichever copy brings a byte first has it
// written. A piece that failed is asked again, after a pause, from the byte
// where it stopped. Thread-safe.
#include "engine/ByteRange.h"
#include "engine/RetryPolicy.h"

#include <chrono>
#include <cstddef>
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
        ByteRange range;        // Fetch: the bytes to ask for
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

    // The download's pieces, one per planned range, each kept for the worker started for it,
    // then one per pending range, for the first worker without work, of a file of nFileSize
    // bytes, or of a size not known until its one range has ended.
    RangeScheduler(const std::vector<ByteRange>& plan, std::optional<ULONGLONG> nFileSize,
                   ULONGLONG nMinPiece = kMinPiece, const std::vector<ByteRange>& pending = {});

    // A worker's first work: its planned range.
    Work ClaimPlanned(const ByteRange& range, Clock::time_point now);
    // The next work of a connection that has none: a piece handed back whose pause is over,
    // else the back half of the slow piece with the most bytes left, else the end game, else
    // a wait while pieces are still being fetched, else Done.
    Work ClaimNext(Clock::time_point now);
    // A connection of nPiece received nBytes of the file from nPosition on.
    Claim Receive(std::size_t nPiece, ULONGLONG nPosition, std::size_t nBytes,
                  Clock::time_point now);
    // The connection of nPiece carries the whole file from its first byte instead (a server
    // that ignores ranges): it brings every byte no other connection has brought, and the
    // others are let go. False when another connection carries it already.
    bool CarryWholeFile(std::size_t nPiece);
    // True while a connection other than nPiece's carries the whole file.
    bool IsCarriedByAnother(std::size_t nPiece) const;
    // The carrier received nBytes from nPosition on: the parts no connection has brought yet,
    // piece by piece, in the file's order.
    std::vector<Claim> ReceiveWhole(ULONGLONG nPosition, std::size_t nBytes, Clock::time_point now);
    // The body of nPiece, a range without a known end, ended where its next byte is: the file
    // has that many bytes, and the piece is done.
    void EndOpenPiece(std::size_t nPiece);
    // The file's size: known from the start, or once its open piece has ended.
    std::optional<ULONGLONG> FileSize() const;
    bool IsPieceDone(std::size_t nPiece) const;
    // The connection's try of nPiece ended without a failure: the piece is done, or it was
    // cut short to end where the connection had already reached.
    void Leave(std::size_t nPiece);
    // The connection's try of nPiece failed with a cause a retry may mend, after it brought
    // nGained bytes. The piece goes back for another try, after a pause that grows with its
    // tries without progress, unless it has used them all. A busy answer while other
    // connections are being served costs no try: the others take the piece.
    Retry Fail(std::size_t nPiece, const TryFailure& failure, ULONGLONG nGained,
               Clock::time_point now);
    // True once every byte has been brought.
    bool IsComplete() const;

  private:
    struct Piece {
        ULONGLONG nNext = 0;         // the first byte no connection has brought yet
        ULONGLONG nEnd = 0;          // the last byte
        UINT nOwners = 0;            // connections fetching it now
        bool bPlanned = false;       // kept for the worker started for it
        UINT nRetries = 0;           // tries without progress, beyond the first
        UINT nStalls = 0;            // of those, the ones that stalled
        Clock::time_point notBefore; // when a piece handed back may be asked again
        Clock::time_point claimedAt; // when its first owner took it
        ULONGLONG nClaimedAt = 0;    // its next byte then
        Clock::time_point lastProgress;
        bool bEnded = false; // a range without a known end whose body has ended

        bool IsDone() const { return bEnded || nNext > nEnd; }
        ULONGLONG Left() const { return IsDone() ? 0 : nEnd - nNext + 1; }
    };

    Work Fetch(std::size_t nPiece, Clock::time_point now);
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
    std::optional<std::size_t> m_carrier; // the piece whose connection carries the whole file
};
