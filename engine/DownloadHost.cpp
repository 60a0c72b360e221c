#include "engine/DownloadHost.h"

#include <unordered_set>

namespace {

// The hosts that have not detached. One lock for all of them: accesses are short and
// there is one dialog per process.
std::mutex g_attachedHostsMutex;
std::unordered_set<const CDownloadHost*> g_attachedHosts;

} // namespace

CDownloadHost::CDownloadHost() {
    std::lock_guard lock(g_attachedHostsMutex);
    g_attachedHosts.insert(this);
}

CDownloadHost::~CDownloadHost() {
    DetachFromDownloads();
}

void CDownloadHost::DetachFromDownloads() {
    std::lock_guard lock(g_attachedHostsMutex);
    g_attachedHosts.erase(this);
}

CDownloadHostAccess::CDownloadHostAccess(CDownloadHost* pHost) : m_lock(g_attachedHostsMutex) {
    if (g_attachedHosts.contains(pHost)) {
        m_pHost = pHost;
    }
}
