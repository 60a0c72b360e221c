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

// The multi handle of the thread, and with it the connections its exchanges left open.
class ThreadMulti {
  public:
    ThreadMulti() : m_p(curl_multi_init()) {}
    ThreadMulti(const ThreadMulti&) = delete;
    ThreadMulti& operator=(const ThreadMulti&) = delete;
    ~ThreadMulti() {
        if (m_p != nullptr) {
            curl_multi_cleanup(m_p);
        }
    }
    CURLM* get() const { return m_p; }

  private:
    CURLM* m_p = nullptr;
};

CURLM* ThisThreadMulti() {
    thread_local const ThreadMulti multi;
    return multi.get();
}

} // namespace

bool CurlTransfer::IsUsable() {
    return ThisThreadMulti() != nullptr;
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
    CURLM* pMulti = ThisThreadMulti();
    if (pMulti == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    if (const CURLMcode added = curl_multi_add_handle(pMulti, pEasy); added != CURLM_OK) {
        return EasyCodeOf(added);
    }
    const CURLcode code = Run(pMulti, pEasy);
    // Taken out mid-exchange, the handle's connection is closed, not kept for reuse; after a
    // clean end it stays in the multi handle's cache.
    curl_multi_remove_handle(pMulti, pEasy);
    return code;
}

CURLcode CurlTransfer::Run(CURLM* pMulti, CURL* pEasy) {
    const int nPollMs = static_cast<int>(kAbortPollInterval.count());
    for (;;) {
        int nRunning = 0;
        if (const CURLMcode code = curl_multi_perform(pMulti, &nRunning); code != CURLM_OK) {
            return EasyCodeOf(code);
        }
        CURLcode result = CURLE_OK;
        if (FindResult(pMulti, pEasy, result)) {
            return result;
        }
        if (nRunning == 0) { // ended without a word: never seen, but no reason to spin
            return CURLE_FAILED_INIT;
        }
        if (IsAborted()) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (const CURLMcode code = curl_multi_poll(pMulti, nullptr, 0, nPollMs, nullptr);
            code != CURLM_OK) {
            return EasyCodeOf(code);
        }
    }
}
