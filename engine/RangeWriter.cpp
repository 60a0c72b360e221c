#include "engine/RangeWriter.h"

#include "engine/DownloadState.h"
#include "platform/core/FileException.h"

#include <algorithm>

RangeWriter::RangeWriter(const SegmentParam& segment) : m_segment(segment) {
    m_chunk.reserve(kChunkBytes);
}

bool RangeWriter::Take(const BYTE* pData, std::size_t nBytes) {
    while (nBytes > 0) {
        const std::size_t nPart = std::min(nBytes, kChunkBytes - m_chunk.size());
        m_chunk.insert(m_chunk.end(), pData, pData + nPart);
        pData += nPart;
        nBytes -= nPart;
        if (m_chunk.size() == kChunkBytes && !Flush()) {
            return false;
        }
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
        m_segment.pPartFile->WriteAt(m_chunk.data(), m_chunk.size(),
                                     static_cast<ULONGLONG>(m_segment.nStart) + m_nWritten);
    } catch (const CFileException& e) {
        m_nOsError = e.OsError();
        return false;
    }
    g_nDownloaded += m_chunk.size();
    m_nWritten += m_chunk.size();
    m_chunk.clear();
    return true;
}
