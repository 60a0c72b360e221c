#include "platform/core/CurlHandle.h"

namespace {

// libcurl must be set up before any thread exists; a static object does that at load
// time. It is never torn down: detached download threads may still use libcurl while the
// process exits.
const CURLcode g_curlGlobalInit = curl_global_init(CURL_GLOBAL_ALL);

} // namespace

CurlHandle::CurlHandle() {
    if (g_curlGlobalInit == CURLE_OK) {
        m_p = curl_easy_init();
    }
}

CurlHandle::~CurlHandle() {
    if (m_p != nullptr) {
        curl_easy_cleanup(m_p);
    }
}

bool CurlHeaderList::Append(const char* pszLine) {
    curl_slist* pNew = curl_slist_append(m_p, pszLine);
    if (pNew == nullptr) {
        return false;
    }
    m_p = pNew;
    return true;
}

void CurlHeaderList::Clear() {
    curl_slist_free_all(m_p);
    m_p = nullptr;
}
