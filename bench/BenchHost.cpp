/*
 * A one-way latch under m_mutex lets one thread wait until another enables the controls; the
 * progress text is copied out under its own lock.
 */
#include "bench/BenchHost.h"

CBenchHost::~CBenchHost() {
    // Runs while the mutex and condition variable still exist, since members are destroyed after
    // this body.
    DetachFromDownloads();
}

void CBenchHost::EnableControls(BOOL bEnable) {
    if (!bEnable) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_bEnabled = true;
    }
    m_cvEnabled.notify_all();
}

void CBenchHost::WaitUntilEnabled() {
    std::unique_lock lock(m_mutex);
    m_cvEnabled.wait(lock, [this] { return m_bEnabled; });
}

CString CBenchHost::GetProgress() {
    m_csProgress.Lock();
    CString strProgress = m_strProgress;
    m_csProgress.Unlock();
    return strProgress;
}
