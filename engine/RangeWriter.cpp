/*
 * Places the bytes of one answer in the file: Take works out their position, asks the scheduler
 * which of them to keep, and passes those to Gather, which collects them in a chunk that Flush
 * writes. A switch to an answer that starts at the file's first byte must come before the first
 * Take, since positions count from m_answer.nStart. The last chunk stays in memory until the
 * caller calls Flush, as Take leaves up to kChunkBytes unwritten and nothing here flushes on
 * destruction.
 */
#include "engine/RangeWriter.h"

#include "engine/DownloadState.h"
#include "engine/RangeScheduler.h"
#include "platform/core/FileException.h"

#include <algorithm>

RangeWriter::RangeWriter(const SegmentParam& segment, std::size_t nPiece, const AskedRange& range)
    : m_segment(segment), m_nPiece(nPiece), m_answer(range) {
    m_chunk.reserve(kChunkBytes);
}

bool RangeWriter::TakeWholeFile() {
    const std::optional<ULONGLONG> nFileSize = m_segment.file.FileSize();
    if (!nFileSize || !m_segment.pScheduler->CarryWholeFile(m_nPiece)) {
        m_bLetGo = true;
        return false;
    }
    m_answer = {0, *nFileSize - 1};
    m_bCarrier = true;
    return true;
}

void RangeWriter::TakeFromFirstByte() {
    m_answer.nStart = 0;
}

bool RangeWriter::Take(const BYTE* pData, std::size_t nBytes) {
    // Worked out before m_nReceived grows: with an answer from byte 1000 and 300 bytes received,
    // the next 200 go to 1300 through 1499.
    const ULONGLONG nPosition = m_answer.nStart + m_nReceived;
    const auto now = RangeScheduler::Clock::now();
    m_nReceived += nBytes;
    if (m_bCarrier) {
        for (const auto& claim : m_segment.pScheduler->ReceiveWhole(nPosition, nBytes, now)) {
            m_nGained += claim.nBytes;
            if (!Gather(pData + claim.nSkip, claim.nBytes, claim.nOffset)) {
                return false;
            }
        }
        return true;
    }
    const RangeScheduler::Claim claim =
        m_segment.pScheduler->Receive(m_nPiece, nPosition, nBytes, now);
    m_nGained += claim.nBytes;
    if (claim.nBytes > 0 && !Gather(pData + claim.nSkip, claim.nBytes, claim.nOffset)) {
        return false;
    }
    // If 0 to 999 was asked and the piece was since cut to end at 499, a first call with 600 bytes
    // gains 500 and returns false, as 600 is short of 1000.
    return !(claim.bPieceDone && IsShortOfItsAnswer());
}

std::optional<ULONGLONG> RangeWriter::Expected() const {
    if (!m_answer.nEnd) {
        return std::nullopt;
    }
    // Both ends are inclusive. After TakeFromFirstByte a range of 500 to 999 expects 1000 bytes,
    // the skipped ones included.
    return *m_answer.nEnd - m_answer.nStart + 1;
}

bool RangeWriter::IsShortOfItsAnswer() const {
    const std::optional<ULONGLONG> nExpected = Expected();
    return nExpected && m_nReceived < *nExpected;
}

bool RangeWriter::HasWholeAnswer() const {
    return !IsShortOfItsAnswer();
}

bool RangeWriter::IsPieceDone() const {
    return m_segment.pScheduler->IsPieceDone(m_nPiece);
}

bool RangeWriter::IsNoLongerNeeded() const {
    // The carrier is exempt from the piece test: its own piece may be done long before the rest of
    // the file.
    return m_bLetGo || (!m_bCarrier && IsShortOfItsAnswer() && IsPieceDone()) ||
           m_segment.pScheduler->IsCarriedByAnother(m_nPiece);
}

bool RangeWriter::ShouldStop() {
    if (m_segment.pScheduler->IsCarriedByAnother(m_nPiece)) {
        // Kept in a flag because RangeScheduler::Fail clears the carrier, after which
        // IsCarriedByAnother turns false again.
        m_bLetGo = true;
    }
    return IsNoLongerNeeded();
}

bool RangeWriter::Gather(const BYTE* pData, std::size_t nBytes, ULONGLONG nOffset) {
    // Bytes that do not follow the gathered ones (another connection brought those between)
    // start a chunk of their own.
    if (!m_chunk.empty() && m_nChunkOffset + m_chunk.size() != nOffset && !Flush()) {
        return false;
    }
    if (m_chunk.empty()) {
        m_nChunkOffset = nOffset;
    }
    while (nBytes > 0) {
        // A full chunk is written only when more follows, so that the answer's last bytes
        // count only once the request has ended without a fault found after them.
        if (m_chunk.size() == kChunkBytes && !Flush()) {
            return false;
        }
        const std::size_t nPart = std::min(nBytes, kChunkBytes - m_chunk.size());
        m_chunk.insert(m_chunk.end(), pData, pData + nPart);
        pData += nPart;
        nBytes -= nPart;
    }
    return true;
}

bool RangeWriter::Flush() {
    if (m_chunk.empty()) {
        return true;
    }
    const CCurrentDownloadLock lock(m_segment.nDownloadId);
    if (!lock.IsCurrentDownload()) {
        return false;
    }
    try {
        m_segment.pFile->WriteAt(m_nChunkOffset, m_chunk.data(), static_cast<UINT>(m_chunk.size()));
    } catch (const CFileException& e) {
        // The chunk stays gathered and unreported. A nonzero error tells this failure from a
        // download that is no longer current, which also returns false.
        m_nOsError = e.OsError();
        return false;
    }
    // Only now, with the bytes on the file, may the record claim them.
    g_nDownloaded = m_segment.pScheduler->Written(m_nChunkOffset, m_chunk.size());
    m_nChunkOffset += m_chunk.size();
    m_chunk.clear();
    return true;
}
