#pragma once
// Which failures of a try at a range a retry can mend, and how long to wait before it: a
// reset, a body that ends early, a stall and a busy or failing server are asked again from
// where they stopped; another version, a wrong answer, a refused certificate or a full disk
// fail the download at once.
#include "platform/core/CString.h"
#include "platform/core/HResult.h"

#include <chrono>

enum class TryFailureKind {
    Permanent, // no retry mends it
    Transient, // a reset, a body that ended early, a refused connection, 408, 500, 502, 504
    Stalled,   // no byte for the stall limit
    Busy,      // 429 or 503: a server that limits its connections or its load
};

// How a try ended when it did not fetch its whole range.
struct TryFailure {
    TryFailureKind kind = TryFailureKind::Permanent;
    CString strReason;
    std::chrono::milliseconds retryAfter{0}; // the server's Retry-After, bounded; 0 when none
    bool bOtherVersion = false;              // the server has another version of the file now
};

// Retries of a range without progress before the download fails: aria2c's default of five
// tries, one more here since the first try is not a retry.
constexpr UINT kMaxRetries = 5;
// A stall costs the stall limit (30 s) each time: a range that stalled this often fails,
// whatever its tries brought between the stalls, so that a server silent on every connection,
// from the start or halfway through every answer, ends the download within two minutes.
constexpr UINT kMaxStalledTries = 3;

// The pause before the second retry, doubled for each one after it; the first is at once, as
// a reset is mostly a passing fault of the path.
constexpr std::chrono::milliseconds kFirstRetryPause{500};
// The longest pause, and the most of a Retry-After that is honoured, so that a server
// failing every try ends the download within 30 s.
constexpr std::chrono::milliseconds kLongestRetryPause{5000};

// 408, 429, 500, 502, 503 and 504: a server that may answer otherwise a moment later.
bool IsRetryableStatus(LONG nStatus);
// 429 and 503: a server that refuses this connection while it may serve others.
bool IsBusyStatus(LONG nStatus);
// The kind of a failed request, by the request object's result: a reset or a body cut short
// and a refused connection are transient, a stall is stalled, everything else permanent.
TryFailureKind KindOfRequestFailure(HRESULT hr);

// A "Retry-After" value (seconds, or an HTTP date judged against the answer's "Date"), as a
// pause no longer than the longest retry pause; 0 when it is no such value.
std::chrono::milliseconds ParseRetryAfter(const CString& strValue, const CString& strDate);
// The pause before retry number nRetry (1 for the first): none for the first, then
// kFirstRetryPause, doubled each time up to kLongestRetryPause; the server's Retry-After
// when that is longer.
std::chrono::milliseconds RetryPause(UINT nRetry, std::chrono::milliseconds retryAfter);

// Lets tests shorten the pauses (the first, and the longest, which also bounds Retry-After)
// so that retries cost them little; the constants above put them back.
void SetRetryPausesForTests(std::chrono::milliseconds first, std::chrono::milliseconds longest);
