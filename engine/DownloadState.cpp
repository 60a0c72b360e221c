#include "engine/DownloadState.h"

std::atomic<ULONGLONG> g_nDownloaded{0};
std::atomic<BOOL> g_bSuccess{TRUE};
CCriticalSection g_csFile;

namespace {
// Numbers the downloads; changed only under g_csFile. Atomic so that a request can ask,
// without waiting for a write in progress, whether its download is still wanted.
std::atomic<UINT> g_nDownloadId{0};
// The first failure's reason; under g_csFile.
CString g_strFailureReason;
// Whether a worker found the file replaced on the server; under g_csFile.
bool g_bFileReplaced = false;
} // namespace

UINT BeginDownloadState() {
    CSingleLock lock(&g_csFile, TRUE);
    ++g_nDownloadId;
    g_nDownloaded = 0;
    g_bSuccess = TRUE;
    g_strFailureReason = CString();
    g_bFileReplaced = false;
    return g_nDownloadId;
}

void CountBytesKept(ULONGLONG nBytes) {
    const CSingleLock lock(&g_csFile, TRUE);
    g_nDownloaded += nBytes;
}

void AbandonDownloadState(UINT nDownloadId) {
    const CCurrentDownloadLock lock(nDownloadId);
    if (lock.IsCurrentDownload()) {
        g_bSuccess = FALSE;
    }
}

void EndDownloadState(UINT nDownloadId) {
    const CSingleLock lock(&g_csFile, TRUE);
    if (nDownloadId == g_nDownloadId) {
        ++g_nDownloadId; // no download's id: every worker of this one is now left over
    }
}

CCurrentDownloadLock::CCurrentDownloadLock(UINT nDownloadId)
    : m_lock(&g_csFile, TRUE), m_bCurrent(nDownloadId == g_nDownloadId) {}

void ReportSegmentFailure(UINT nDownloadId, const CString& strReason) {
    const CCurrentDownloadLock lock(nDownloadId);
    if (!lock.IsCurrentDownload()) {
        return;
    }
    if (g_bSuccess) {
        g_strFailureReason = strReason;
    }
    g_bSuccess = FALSE;
}

void ReportFileReplaced(UINT nDownloadId) {
    const CCurrentDownloadLock lock(nDownloadId);
    if (lock.IsCurrentDownload()) {
        g_bFileReplaced = true;
    }
}

bool WasFileReplaced() {
    const CSingleLock lock(&g_csFile, TRUE);
    return g_bFileReplaced;
}

CString DownloadFailureReason() {
    const CSingleLock lock(&g_csFile, TRUE);
    return g_strFailureReason;
}

bool IsDownloadAbandoned(UINT nDownloadId) {
    return !g_bSuccess || nDownloadId != g_nDownloadId.load();
}
