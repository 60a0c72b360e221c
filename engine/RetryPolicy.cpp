/*
 * Sorts HTTP statuses and request results into kinds of failure, and works out how long to wait
 * before a retry. The pause ParseRetryAfter reads from a server's answer is meant for RetryPause,
 * which takes the longer of it and its own doubling pause. Both cap their result at the same
 * longest pause, kept in an atomic that the test setter can change.
 */
#include "engine/RetryPolicy.h"

#include "platform/core/HttpDate.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>

namespace {

using std::chrono::milliseconds;

std::atomic<milliseconds> g_firstPause{kFirstRetryPause};
std::atomic<milliseconds> g_longestPause{kLongestRetryPause};

// Whole seconds as "Retry-After: 120" gives them (too many to count: the most there are); -1
// when the text is not such a number.
long long DeltaSeconds(const QString& strValue) {
    // Checked first because toLongLong would also take a sign, as in "-5".
    const bool bDigitsOnly =
        !strValue.isEmpty() && std::all_of(strValue.begin(), strValue.end(),
                                           [](QChar ch) { return ch >= '0' && ch <= '9'; });
    if (!bDigitsOnly) {
        return -1;
    }
    bool bOk = false;
    const long long nSeconds = strValue.toLongLong(&bOk);
    return bOk ? nSeconds : std::numeric_limits<long long>::max();
}

} // namespace

bool IsRetryableStatus(LONG nStatus) {
    return nStatus == 408 || nStatus == 429 || nStatus == 500 || nStatus == 502 || nStatus == 503 ||
           nStatus == 504;
}

bool IsBusyStatus(LONG nStatus) {
    return nStatus == 429 || nStatus == 503;
}

TryFailureKind KindOfRequestFailure(HRESULT hr) {
    switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_CONNECTION_ERROR):
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT):
        return TryFailureKind::Transient;
    case HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT):
        return TryFailureKind::Stalled;
    default:
        return TryFailureKind::Permanent;
    }
}

milliseconds ParseRetryAfter(const CString& strValue, const CString& strDate) {
    const QString strTrimmed = strValue.ToQString().trimmed();
    long long nSeconds = DeltaSeconds(strTrimmed);
    if (nSeconds < 0) {
        const auto nWhen = ParseHttpDate(CString(strTrimmed));
        if (!nWhen) {
            return milliseconds(0);
        }
        const auto nNow = ParseHttpDate(strDate);
        // A date already past gives 0, not a negative wait. The local clock counts only when the
        // answer's Date cannot be read.
        nSeconds = std::max<long long>(0, *nWhen - nNow.value_or(std::time(nullptr)));
    }
    const long long nLongest = g_longestPause.load().count();
    // Compared in seconds before multiplying, so that a huge count cannot overflow: with a longest
    // pause of 5000 ms, 3 gives 3000 and 6 gives 5000.
    return milliseconds(nSeconds > nLongest / 1000 ? nLongest : nSeconds * 1000);
}

milliseconds RetryPause(UINT nRetry, milliseconds retryAfter) {
    milliseconds pause = nRetry <= 1 ? milliseconds(0) : g_firstPause.load();
    // From 500 ms, retry 2 waits 500, retry 3 1000, retry 5 4000, and retry 6 reaches 8000, cut to
    // 5000 below.
    for (UINT i = 2; i < nRetry && pause < g_longestPause.load(); ++i) {
        pause *= 2;
    }
    return std::min(std::max(pause, retryAfter), g_longestPause.load());
}

void SetRetryPausesForTests(milliseconds first, milliseconds longest) {
    g_firstPause = first;
    g_longestPause = longest;
}
