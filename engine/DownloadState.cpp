#include "engine/DownloadState.h"

std::atomic<ULONGLONG> g_nDownloaded{0};
std::atomic<BOOL> g_bSuccess{TRUE};
CCriticalSection g_csFile;

namespace {
// Numbers the downloads; changed only under g_csFile. Atomic so that a request can ask,
// without waiting for a write in progress, whether its download is still wanted.
std::atomic<UINT> g_nDownloadId{0};
} // namespace

UINT BeginDownloadState() {
    CSingleLock lock(&g_csFile, TRUE);
    ++g_nDownloadId;
    g_nDownloaded = 0;
    g_bSuccess = TRUE;
    return g_nDownloadId;
}

CCurrentDownloadLock::CCurrentDownloadLock(UINT nDownloadId)
    : m_lock(&g_csFile, TRUE), m_bCurrent(nDownloadId == g_nDownloadId) {}

void ReportSegmentFailure(UINT nDownloadId) {
    if (CCurrentDownloadLock(nDownloadId).IsCurrentDownload()) {
        g_bSuccess = FALSE;
    }
}

bool IsDownloadAbandoned(UINT nDownloadId) {
    return !g_bSuccess || nDownloadId != g_nDownloadId.load();
}
