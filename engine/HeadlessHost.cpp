/*
 * Collects EnableControls arguments in a list under a mutex and wakes waiting threads through a
 * condition variable.
 */
#include "engine/HeadlessHost.h"

CHeadlessHost::CHeadlessHost(const CString& strUrl, const CString& strFolder, UINT nThreadCount) {
    m_strUrl = strUrl;
    m_strSavePath = strFolder;
    m_nThreadCount = nThreadCount;
}

CHeadlessHost::~CHeadlessHost() {
    // Detaches while the mutex and the list still exist, as they are destroyed after this body.
    DetachFromDownloads();
}

void CHeadlessHost::EnableControls(BOOL bEnable) {
    {
        std::lock_guard lock(m_mutex);
        m_enableCalls.push_back(bEnable);
    }
    m_called.notify_all();
}

void CHeadlessHost::WaitForEnableCall() {
    std::unique_lock lock(m_mutex);
    // The predicate covers a call made before the wait began, and spurious wakeups.
    m_called.wait(lock, [this] { return !m_enableCalls.empty(); });
}

bool CHeadlessHost::WaitForEnableCall(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_called.wait_for(lock, timeout, [this] { return !m_enableCalls.empty(); });
}

std::vector<BOOL> CHeadlessHost::EnableCalls() {
    std::lock_guard lock(m_mutex);
    return m_enableCalls;
}
