#include "engine/RangeScheduler.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

using Clock = RangeScheduler::Clock;

// How long ago another connection must have brought a byte for the download to count as
// being served while one connection is turned away as busy.
constexpr std::chrono::seconds kServedWindow{2};
// The longest wait before a connection without work asks again: a piece may slow down or be
// handed back meanwhile.
constexpr std::chrono::milliseconds kLongestIdleWait{50};

} // namespace

RangeScheduler::RangeScheduler(std::optional<ULONGLONG> nFileSize,
                               const std::vector<ByteRange>& kept, const MissingPlan& plan,
                               ULONGLONG nMinPiece)
    : m_nMinPiece(nMinPiece), m_nFileSize(nFileSize) {
    for (const ByteRange& range : kept) {
        AddWritten(range.nStart, range.Length());
    }
    if (!nFileSize) {
        Piece open;
        open.bPlanned = true;
        m_pieces.push_back(open);
        return;
    }
    for (const auto& [ranges, bPlanned] :
         {std::pair(&plan.planned, true), std::pair(&plan.pending, false)}) {
        for (const ByteRange& range : *ranges) {
            Piece piece;
            piece.nNext = range.nStart;
            piece.nEnd = range.nEnd;
            piece.bPlanned = bPlanned;
            m_pieces.push_back(piece);
        }
    }
}

std::vector<AskedRange> RangeScheduler::PlannedRanges() const {
    const std::lock_guard lock(m_mutex);
    std::vector<AskedRange> ranges;
    for (const Piece& piece : m_pieces) {
        if (piece.bPlanned) {
            ranges.emplace_back(piece.nNext, piece.nEnd);
        }
    }
    return ranges;
}

RangeScheduler::Work RangeScheduler::ClaimPlanned(std::size_t nPiece, Clock::time_point now) {
    {
        const std::lock_guard lock(m_mutex);
        if (nPiece < m_pieces.size() && m_pieces[nPiece].bPlanned) {
            m_pieces[nPiece].bPlanned = false;
            return Fetch(nPiece, now);
        }
    }
    return ClaimNext(now);
}

RangeScheduler::Work RangeScheduler::ClaimNext(Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    if (m_carrier) {
        return {}; // one connection carries the whole file: the others end
    }
    if (const auto ready = ReadyPiece(now)) {
        return Fetch(*ready, now);
    }
    // A piece its owner brings quickly is left to it: a new connection would cost more than
    // it saves, and the owner's bytes already on their way past a cut would come twice.
    if (const auto slow = LargestSlowPiece(now)) {
        if (m_pieces[*slow].Left() / 2 >= m_nMinPiece) {
            return TakeBackHalf(*slow, now);
        }
        // The end game, unless a piece handed back waits for its retry: this connection is
        // kept for that one.
        if (!HasPieceToRetry()) {
            return Fetch(*slow, now); // a second copy of the rest
        }
    }
    if (const auto wait = WaitForPieces(now)) {
        return {Work::Kind::Wait, 0, {}, *wait};
    }
    return {};
}

RangeScheduler::Claim RangeScheduler::Receive(std::size_t nPiece, ULONGLONG nPosition,
                                              std::size_t nBytes, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    Piece& piece = m_pieces[nPiece];
    Claim claim = TakeArrived(piece, nPosition, nBytes, now);
    claim.bPieceDone = piece.IsDone();
    return claim;
}

bool RangeScheduler::CarryWholeFile(std::size_t nPiece) {
    const std::lock_guard lock(m_mutex);
    if (m_carrier && *m_carrier != nPiece) {
        return false;
    }
    m_carrier = nPiece;
    return true;
}

bool RangeScheduler::IsCarriedByAnother(std::size_t nPiece) const {
    const std::lock_guard lock(m_mutex);
    return m_carrier && *m_carrier != nPiece;
}

std::vector<RangeScheduler::Claim>
RangeScheduler::ReceiveWhole(ULONGLONG nPosition, std::size_t nBytes, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    std::vector<Claim> claims;
    for (Piece& piece : m_pieces) {
        if (const Claim claim = TakeArrived(piece, nPosition, nBytes, now); claim.nBytes > 0) {
            claims.push_back(claim);
        }
    }
    std::sort(claims.begin(), claims.end(),
              [](const Claim& a, const Claim& b) { return a.nOffset < b.nOffset; });
    return claims;
}

void RangeScheduler::EndOpenPiece(std::size_t nPiece) {
    const std::lock_guard lock(m_mutex);
    m_pieces[nPiece].bBodyEnded = true;
    m_nFileSize = m_pieces[nPiece].nNext;
}

std::optional<ULONGLONG> RangeScheduler::FileSize() const {
    const std::lock_guard lock(m_mutex);
    return m_nFileSize;
}

bool RangeScheduler::IsPieceDone(std::size_t nPiece) const {
    const std::lock_guard lock(m_mutex);
    return m_pieces[nPiece].IsDone();
}

void RangeScheduler::Leave(std::size_t nPiece) {
    const std::lock_guard lock(m_mutex);
    Piece& piece = m_pieces[nPiece];
    piece.nOwners -= piece.nOwners > 0 ? 1 : 0;
}

RangeScheduler::Retry RangeScheduler::Fail(std::size_t nPiece, const TryFailure& failure,
                                           ULONGLONG nGained, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    Piece& piece = m_pieces[nPiece];
    piece.nOwners -= piece.nOwners > 0 ? 1 : 0;
    if (m_carrier == nPiece) {
        m_carrier.reset(); // the others may come back: ranges are asked again
    }
    Retry retry;
    if (piece.IsDone() || piece.nOwners > 0) {
        return retry; // the other copy of the end game goes on
    }
    // Progress starts the tries again, but not the stalls: a server that falls silent after
    // half of every answer would otherwise hold the user a stall limit per halving.
    if (nGained >= kProgressBytes) {
        piece.nRetries = 0;
    }
    if (failure.kind == TryFailureKind::Busy && AreOthersServed(nPiece, now)) {
        // The connections being served take the piece; this one asks again later.
        piece.notBefore = now;
        retry.pause = RetryPause(1, failure.retryAfter);
        return retry;
    }
    const bool bStalled = failure.kind == TryFailureKind::Stalled;
    if (bStalled && piece.nStalls + 1 >= kMaxStalledTries) {
        retry.bGiveUp = true;
        retry.nRetries = piece.nStalls; // the retries its stalls were given
        return retry;
    }
    retry.nRetries = piece.nRetries;
    if (piece.nRetries >= kMaxRetries) {
        retry.bGiveUp = true;
        return retry;
    }
    retry.nRetries = ++piece.nRetries;
    piece.nStalls += bStalled ? 1 : 0;
    piece.notBefore = now + RetryPause(piece.nRetries, failure.retryAfter);
    return retry;
}

ULONGLONG RangeScheduler::Written(ULONGLONG nOffset, ULONGLONG nBytes) {
    const std::lock_guard lock(m_mutex);
    AddWritten(nOffset, nBytes);
    return m_nWrittenBytes;
}

ULONGLONG RangeScheduler::WrittenBytes() const {
    const std::lock_guard lock(m_mutex);
    return m_nWrittenBytes;
}

ULONGLONG RangeScheduler::WrittenFromStart() const {
    const std::lock_guard lock(m_mutex);
    const auto first = m_written.find(0);
    return first == m_written.end() ? 0 : first->second + 1;
}

std::vector<ByteRange> RangeScheduler::WrittenRanges() const {
    const std::lock_guard lock(m_mutex);
    std::vector<ByteRange> ranges;
    ranges.reserve(m_written.size());
    for (const auto& [nStart, nEnd] : m_written) {
        ranges.push_back({nStart, nEnd});
    }
    return ranges;
}

bool RangeScheduler::IsWhole() const {
    const std::lock_guard lock(m_mutex);
    return m_nFileSize && m_nWrittenBytes == *m_nFileSize;
}

void RangeScheduler::AddWritten(ULONGLONG nOffset, ULONGLONG nBytes) {
    if (nBytes == 0) {
        return;
    }
    ByteRange joined{nOffset, nOffset + nBytes - 1};
    ULONGLONG nAlready = 0; // of these bytes, the ones written before
    // Every range that overlaps or touches the new one is joined into it.
    auto it = m_written.upper_bound(joined.nStart);
    if (it != m_written.begin() && std::prev(it)->second + 1 >= joined.nStart) {
        --it;
    }
    while (it != m_written.end() && it->first <= joined.nEnd + 1) {
        const ULONGLONG nFrom = std::max(it->first, nOffset);
        const ULONGLONG nTo = std::min(it->second, nOffset + nBytes - 1);
        nAlready += nTo >= nFrom ? nTo - nFrom + 1 : 0;
        joined.nStart = std::min(joined.nStart, it->first);
        joined.nEnd = std::max(joined.nEnd, it->second);
        it = m_written.erase(it);
    }
    m_written.emplace(joined.nStart, joined.nEnd);
    m_nWrittenBytes += nBytes - nAlready;
}

RangeScheduler::Claim RangeScheduler::TakeArrived(Piece& piece, ULONGLONG nPosition,
                                                  std::size_t nBytes, Clock::time_point now) {
    Claim claim;
    if (nBytes == 0 || piece.IsDone()) {
        return claim;
    }
    const ULONGLONG nFrom = std::max(nPosition, piece.nNext);
    const ULONGLONG nLast = std::min(nPosition + nBytes - 1, piece.nEnd.value_or(ULLONG_MAX));
    // Bytes past a gap before them are never taken: the piece's bytes are brought in order.
    if (nLast < nFrom || nFrom != piece.nNext) {
        return claim;
    }
    claim.nOffset = nFrom;
    claim.nSkip = static_cast<std::size_t>(nFrom - nPosition);
    claim.nBytes = static_cast<std::size_t>(nLast - nFrom + 1);
    piece.nNext = nLast + 1;
    piece.lastProgress = now;
    m_lastProgress = now;
    return claim;
}

RangeScheduler::Work RangeScheduler::TakeBackHalf(std::size_t nPiece, Clock::time_point now) {
    Piece back;
    back.nEnd = m_pieces[nPiece].nEnd;
    back.nStalls = m_pieces[nPiece].nStalls; // its bytes are those that stalled
    back.nNext = *back.nEnd - m_pieces[nPiece].Left() / 2 + 1;
    m_pieces[nPiece].nEnd = back.nNext - 1; // its owner stops there
    m_pieces.push_back(back);
    return Fetch(m_pieces.size() - 1, now);
}

RangeScheduler::Work RangeScheduler::Fetch(std::size_t nPiece, Clock::time_point now) {
    Piece& piece = m_pieces[nPiece];
    if (piece.nOwners == 0) {
        piece.claimedAt = now;
        piece.nClaimedAt = piece.nNext;
        piece.lastProgress = now;
    }
    ++piece.nOwners;
    return {Work::Kind::Fetch, nPiece, {piece.nNext, piece.nEnd}, {}};
}

std::optional<std::size_t> RangeScheduler::ReadyPiece(Clock::time_point now) const {
    std::optional<std::size_t> ready;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& piece = m_pieces[i];
        if (!piece.IsDone() && !piece.bPlanned && piece.nOwners == 0 && piece.notBefore <= now &&
            (!ready || piece.nNext < m_pieces[*ready].nNext)) {
            ready = i; // the earliest in the file: the file fills from its start
        }
    }
    return ready;
}

std::optional<std::size_t> RangeScheduler::LargestSlowPiece(Clock::time_point now) const {
    std::optional<std::size_t> largest;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& piece = m_pieces[i];
        if (!piece.IsDone() && piece.nEnd && piece.nOwners == 1 && IsSlow(piece, now) &&
            (!largest || piece.Left() > m_pieces[*largest].Left())) {
            largest = i;
        }
    }
    return largest;
}

bool RangeScheduler::IsSlow(const Piece& piece, Clock::time_point now) const {
    const auto elapsed = now - piece.claimedAt;
    if (elapsed < kEndGameLag) {
        return false; // too soon to judge its pace
    }
    if (now - piece.lastProgress >= kEndGameLag) {
        return true; // stopped moving
    }
    // Its owner's pace so far: the rest takes Left * elapsed / gained.
    const ULONGLONG nGained = piece.nNext - piece.nClaimedAt;
    const double dRest = static_cast<double>(piece.Left()) *
                         std::chrono::duration<double>(elapsed).count() /
                         static_cast<double>(std::max<ULONGLONG>(nGained, 1));
    return dRest >= std::chrono::duration<double>(kEndGameLag).count();
}

bool RangeScheduler::HasPieceToRetry() const {
    return std::any_of(m_pieces.begin(), m_pieces.end(), [](const Piece& piece) {
        return !piece.IsDone() && !piece.bPlanned && piece.nOwners == 0;
    });
}

std::optional<Clock::duration> RangeScheduler::WaitForPieces(Clock::time_point now) const {
    std::optional<Clock::duration> wait;
    for (const Piece& piece : m_pieces) {
        if (!piece.IsDone()) {
            const Clock::duration untilReady =
                piece.nOwners == 0 && !piece.bPlanned && piece.notBefore > now
                    ? piece.notBefore - now
                    : Clock::duration(kLongestIdleWait);
            wait = std::min(wait.value_or(untilReady), untilReady);
        }
    }
    if (wait) {
        wait = std::min<Clock::duration>(*wait, kLongestIdleWait);
    }
    return wait;
}

bool RangeScheduler::AreOthersServed(std::size_t nPiece, Clock::time_point now) const {
    if (now - m_lastProgress >= kServedWindow) {
        return false;
    }
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (i != nPiece && m_pieces[i].nOwners > 0) {
            return true;
        }
    }
    return false;
}
