#include "tests/engine/TestHost.h"

TestHost::TestHost(const std::string& strUrl, const std::string& strFolder, UINT nThreadCount) {
    m_strUrl = CString(QString::fromStdString(strUrl));
    m_strSavePath = CString(QString::fromStdString(strFolder));
    m_nThreadCount = nThreadCount;
}

void TestHost::EnableControls(BOOL bEnable) {
    {
        std::lock_guard lock(m_mutex);
        m_enableCalls.push_back(bEnable);
    }
    m_called.notify_all();
}

bool TestHost::WaitForEnableCall(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_called.wait_for(lock, timeout, [this] { return !m_enableCalls.empty(); });
}

std::vector<BOOL> TestHost::EnableCalls() {
    std::lock_guard lock(m_mutex);
    return m_enableCalls;
}

std::string TestHost::Progress() {
    m_csProgress.Lock();
    const std::string strProgress = m_strProgress.ToUtf8();
    m_csProgress.Unlock();
    return strProgress;
}

// Read once the controller has ended; it writes the path while the controls are disabled.
std::string TestHost::SavePath() {
    return m_strSavePath.ToUtf8();
}
