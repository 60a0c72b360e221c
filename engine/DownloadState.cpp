#include "engine/DownloadState.h"

#include "platform/core/CSingleLock.h"

std::atomic<UINT> g_nDownloaded{0};
std::atomic<BOOL> g_bSuccess{TRUE};
CCriticalSection g_csFile;
UINT g_nDownloadId = 0;

UINT BeginDownloadState() {
    CSingleLock lock(&g_csFile, TRUE);
    ++g_nDownloadId;
    g_nDownloaded = 0;
    g_bSuccess = TRUE;
    return g_nDownloadId;
}

void ReportSegmentFailure(UINT nDownloadId) {
    CSingleLock lock(&g_csFile, TRUE);
    if (nDownloadId == g_nDownloadId) {
        g_bSuccess = FALSE;
    }
}
