/*
 * Keeps one libcurl share alive for as long as somebody holds it: Acquire hands the current one to
 * later callers and builds another once the last holder has let go. libcurl calls Lock and Unlock
 * with the CurlShare itself as user pointer, and MutexOf picks the mutex for the kind of data, so
 * work on sessions does not wait for work on names.
 */
#include "platform/core/CurlShare.h"

namespace {

std::mutex g_currentMutex;
// Weak, so this global never keeps a share alive by itself.
std::weak_ptr<CurlShare> g_current; // the share of the objects alive now

} // namespace

std::shared_ptr<CurlShare> CurlShare::Acquire() {
    std::lock_guard lock(g_currentMutex);
    if (std::shared_ptr<CurlShare> pShare = g_current.lock()) {
        return pShare;
    }
    std::shared_ptr<CurlShare> pShare(new CurlShare());
    // A failed share is not recorded, so the next call tries again.
    if (pShare->m_p == nullptr) {
        return nullptr;
    }
    g_current = pShare;
    return pShare;
}

CurlShare::CurlShare() : m_p(curl_share_init()) {
    if (m_p == nullptr) {
        return;
    }
    const bool bSet =
        curl_share_setopt(m_p, CURLSHOPT_LOCKFUNC, &CurlShare::Lock) == CURLSHE_OK &&
        curl_share_setopt(m_p, CURLSHOPT_UNLOCKFUNC, &CurlShare::Unlock) == CURLSHE_OK &&
        curl_share_setopt(m_p, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
        curl_share_setopt(m_p, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
        curl_share_setopt(m_p, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!bSet) {
        curl_share_cleanup(m_p);
        // Null tells Acquire of the failure and keeps the destructor from a second cleanup.
        m_p = nullptr;
    }
}

CurlShare::~CurlShare() {
    if (m_p != nullptr) {
        // The mutexes still exist here, as members go after the destructor body, so libcurl may
        // lock during cleanup.
        curl_share_cleanup(m_p);
    }
}

std::mutex& CurlShare::MutexOf(curl_lock_data data) {
    switch (data) {
    case CURL_LOCK_DATA_SSL_SESSION:
        return m_sessions;
    case CURL_LOCK_DATA_DNS:
        return m_names;
    default:
        return m_other;
    }
}

void CurlShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* pUser) {
    static_cast<CurlShare*>(pUser)->MutexOf(data).lock();
}

void CurlShare::Unlock(CURL*, curl_lock_data data, void* pUser) {
    static_cast<CurlShare*>(pUser)->MutexOf(data).unlock();
}
