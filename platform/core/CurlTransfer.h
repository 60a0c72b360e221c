#pragma once
// Runs one exchange of an easy handle to its end, as curl_easy_perform does, while an
// abort check may call it off: the check is asked at least every kAbortPollInterval, also
// while nothing arrives, and once it answers true the connection is closed.
#include "platform/core/CurlHandle.h"
#include "platform/core/WinHttpRequest.h"

#include <chrono>

class CurlTransfer {
  public:
    static constexpr std::chrono::milliseconds kAbortPollInterval{50};

    // Not usable when libcurl cannot provide a multi handle.
    CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;
    ~CurlTransfer();
    bool IsUsable() const { return m_pMulti != nullptr; }

    // The check the next Perform asks; null never gives up.
    void SetAbortCheck(AbortCheck check) { m_abortCheck = std::move(check); }
    // True once the check has answered true (or failed) during this Perform; asks it again
    // until then. For libcurl's callbacks, so nothing more is taken in.
    bool IsAborted();

    // The exchange's result; CURLE_ABORTED_BY_CALLBACK (or the failure of the callback
    // that noticed first) when the check called it off.
    CURLcode Perform(CURL* pEasy);
    bool WasAborted() const { return m_bAborted; }

  private:
    CURLcode Run(CURL* pEasy);

    CURLM* m_pMulti = nullptr;
    AbortCheck m_abortCheck;
    bool m_bAborted = false;
};
