#include "engine/DownloadState.h"

#include <mutex>

std::atomic<ULONGLONG> g_nDownloaded{0};
std::atomic<BOOL> g_bSuccess{TRUE};
CCriticalSection g_csFile;

namespace {

// The phase lock of the table in DownloadState.h, and what it guards.
std::mutex g_phaseMutex;
// Numbers the downloads; changed under g_csFile and the phase lock, so that a writer holding
// g_csFile reads it steady. Atomic so that a request can ask, without waiting for a write in
// progress, whether its download is still wanted.
std::atomic<UINT> g_nDownloadId{0};
std::atomic<DownloadPhase> g_phase{DownloadPhase::Running};
CString g_strFailureReason;

void SetPhase(DownloadPhase phase) {
    g_phase = phase;
    g_bSuccess = phase != DownloadPhase::Failed && phase != DownloadPhase::OtherVersion;
}

} // namespace

UINT BeginDownload() {
    const CSingleLock lock(&g_csFile, TRUE);
    const std::lock_guard phaseLock(g_phaseMutex);
    g_nDownloaded = 0;
    g_strFailureReason = CString();
    SetPhase(DownloadPhase::Running);
    return ++g_nDownloadId;
}

DownloadPhase PhaseOf(UINT nDownloadId) {
    const std::lock_guard lock(g_phaseMutex);
    return nDownloadId == g_nDownloadId ? g_phase.load() : DownloadPhase::Stopping;
}

CString FailureReasonOf(UINT nDownloadId) {
    const std::lock_guard lock(g_phaseMutex);
    return nDownloadId == g_nDownloadId ? g_strFailureReason : CString();
}

void StopDownload(UINT nDownloadId) {
    const std::lock_guard lock(g_phaseMutex);
    if (nDownloadId == g_nDownloadId && g_phase == DownloadPhase::Running) {
        SetPhase(DownloadPhase::Stopping);
    }
}

void ReportSegmentFailure(UINT nDownloadId, const CString& strReason, bool bOtherVersion) {
    const std::lock_guard lock(g_phaseMutex);
    if (nDownloadId != g_nDownloadId) {
        return;
    }
    if (g_phase == DownloadPhase::Running) {
        g_strFailureReason = strReason;
        SetPhase(DownloadPhase::Failed);
    }
    if (bOtherVersion) {
        SetPhase(DownloadPhase::OtherVersion);
    }
}

bool IsDownloadAbandoned(UINT nDownloadId) {
    return nDownloadId != g_nDownloadId.load() || g_phase != DownloadPhase::Running;
}

void EndDownload(UINT nDownloadId) {
    const CSingleLock lock(&g_csFile, TRUE);
    const std::lock_guard phaseLock(g_phaseMutex);
    if (nDownloadId == g_nDownloadId) {
        ++g_nDownloadId; // no download's id: every worker of this one is now left over
    }
}

CCurrentDownloadLock::CCurrentDownloadLock(UINT nDownloadId)
    : m_lock(&g_csFile, TRUE), m_bCurrent(nDownloadId == g_nDownloadId) {}
