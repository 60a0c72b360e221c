#include "platform/core/CurlTransfer.h"

namespace {

// The easy result a multi failure stands for, as curl_easy_perform maps it.
CURLcode EasyCodeOf(CURLMcode code) {
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

// The result of the handle's finished exchange, if it has finished.
bool FindResult(CURLM* pMulti, CURL* pEasy, CURLcode& code) {
    int nQueued = 0;
    while (const CURLMsg* pMessage = curl_multi_info_read(pMulti, &nQueued)) {
        if (pMessage->msg == CURLMSG_DONE && pMessage->easy_handle == pEasy) {
            code = pMessage->data.result;
            return true;
        }
    }
    return false;
}

} // namespace

CurlTransfer::CurlTransfer() : m_pMulti(curl_multi_init()) {}

CurlTransfer::~CurlTransfer() {
    if (m_pMulti != nullptr) {
        curl_multi_cleanup(m_pMulti);
    }
}

bool CurlTransfer::IsAborted() {
    if (!m_bAborted && m_abortCheck) {
        try {
            m_bAborted = m_abortCheck();
        } catch (...) { // nothing may cross libcurl; a check that cannot answer stops the work
            m_bAborted = true;
        }
    }
    return m_bAborted;
}

CURLcode CurlTransfer::Perform(CURL* pEasy) {
    m_bAborted = false;
    if (const CURLMcode added = curl_multi_add_handle(m_pMulti, pEasy); added != CURLM_OK) {
        return EasyCodeOf(added);
    }
    const CURLcode code = Run(pEasy);
    // Taken out mid-exchange, the handle's connection is closed, not kept for reuse.
    curl_multi_remove_handle(m_pMulti, pEasy);
    return code;
}

CURLcode CurlTransfer::Run(CURL* pEasy) {
    const int nPollMs = static_cast<int>(kAbortPollInterval.count());
    for (;;) {
        int nRunning = 0;
        if (const CURLMcode code = curl_multi_perform(m_pMulti, &nRunning); code != CURLM_OK) {
            return EasyCodeOf(code);
        }
        CURLcode result = CURLE_OK;
        if (FindResult(m_pMulti, pEasy, result)) {
            return result;
        }
        if (nRunning == 0) { // ended without a word: never seen, but no reason to spin
            return CURLE_FAILED_INIT;
        }
        if (IsAborted()) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (const CURLMcode code = curl_multi_poll(m_pMulti, nullptr, 0, nPollMs, nullptr);
            code != CURLM_OK) {
            return EasyCodeOf(code);
        }
    }
}
