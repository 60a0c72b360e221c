#pragma once
// Runs one exchange of an easy handle to its end, as curl_easy_perform does, while an
// abort check may call it off: the check is asked at least every kAbortPollInterval, also
// while nothing arrives, and once it answers true the connection is closed.
// Every exchange of a thread runs in that thread's one multi handle, whose cache keeps the
// connections that ended cleanly: the thread's next exchange with the same server (through
// the same proxy) reuses one, with no new TCP or TLS handshake nor CONNECT. They close
// when the thread ends.
#include "platform/core/CurlHandle.h"
#include "platform/core/WinHttpRequest.h"

#include <chrono>

class CurlTransfer {
  public:
    static constexpr std::chrono::milliseconds kAbortPollInterval{50};

    CurlTransfer() = default;
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;
    // False when libcurl cannot provide this thread's multi handle.
    static bool IsUsable();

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
    CURLcode Run(CURLM* pMulti, CURL* pEasy);

    AbortCheck m_abortCheck;
    bool m_bAborted = false;
};
