#include "engine/DownloadHost.h"

#include "platform/core/CSingleLock.h"

#include <atomic>
#include <unordered_map>

namespace {

// The hosts that have not detached, each with its serial. One lock for all of them:
// accesses are short and there is one dialog per process.
std::mutex g_attachedHostsMutex;
std::unordered_map<const CDownloadHost*, std::uint64_t> g_attachedHosts;

// Serial 0 names no host.
std::atomic<std::uint64_t> g_nLastHostSerial{0};

} // namespace

CDownloadHost::CDownloadHost() : m_nSerial(++g_nLastHostSerial) {
    std::lock_guard lock(g_attachedHostsMutex);
    g_attachedHosts.emplace(this, m_nSerial);
}

CDownloadHost::~CDownloadHost() {
    DetachFromDownloads();
}

void CDownloadHost::DetachFromDownloads() {
    std::lock_guard lock(g_attachedHostsMutex);
    g_attachedHosts.erase(this);
}

CString CDownloadHost::GetProgress() const {
    CSingleLock lock(&m_csProgress, TRUE);
    // Text of its own, not shared with the controller's: the controller's next text frees the
    // old one inside Qt, where ThreadSanitizer cannot see the reference count order the two.
    const QString& text = m_strProgress.ToQString();
    return CString(QString(text.constData(), text.size()));
}

void CDownloadHost::SetProgress(const CString& strProgress) {
    CSingleLock lock(&m_csProgress, TRUE);
    if (strProgress != m_strProgress) {
        m_strProgress = strProgress;
    }
}

DownloadHostId DownloadHostId::Of(CDownloadHost* pHost) {
    std::lock_guard lock(g_attachedHostsMutex);
    const auto entry = g_attachedHosts.find(pHost);
    if (entry == g_attachedHosts.end()) {
        return {};
    }
    return {pHost, entry->second};
}

CDownloadHostAccess::CDownloadHostAccess(const DownloadHostId& host)
    : m_lock(g_attachedHostsMutex) {
    const auto entry = g_attachedHosts.find(host.pHost);
    if (entry != g_attachedHosts.end() && entry->second == host.nSerial) {
        m_pHost = host.pHost;
    }
}
