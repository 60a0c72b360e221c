#include "engine/SizeProbe.h"

#include "engine/FailureReason.h"
#include "engine/HeaderValues.h"
#include "engine/ProbedUrl.h"
#include "platform/core/Sleep.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

// The longest sleep between two looks at whether the probe is still wanted.
constexpr std::chrono::milliseconds kStopCheck{50};

// Whether a HEAD answered with nStatus may still be followed by a GET that tells the size.
bool IsHeadRefusal(LONG nStatus) {
    return nStatus == 403 || nStatus == 405 || nStatus == 501;
}

// The size a Content-Length value gives; nothing, with strReason, when it is not usable.
std::optional<ULONGLONG> UsableLength(const CString& strLength, CString& strReason) {
    const LONGLONG nLength = ParseContentLength(strLength);
    if (nLength < 0) {
        strReason = CString(QStringLiteral("服务器给出的文件大小无法使用：Content-Length: %1")
                                .arg(strLength.ToQString()));
        return std::nullopt;
    }
    return static_cast<ULONGLONG>(nLength);
}

// The size a successful HEAD's answer gives; -1, with strReason, when it gives none usable.
LONGLONG HeadAnswerSize(IWinHttpRequestPtr& pHttpReq, CString& strReason) {
    CString strLength;
    try {
        strLength = pHttpReq->GetResponseHeader(L"Content-Length");
    } catch (const _com_error&) {
        strReason = CString(L"服务器没有给出文件大小：回答中没有 Content-Length");
        return -1;
    }
    const std::optional<ULONGLONG> nSize = UsableLength(strLength, strReason);
    return nSize ? static_cast<LONGLONG>(*nSize) : -1;
}

// A status that ends the probe's try, as the ranges' retry table judges it: a busy or failing
// server may answer otherwise a moment later, and its Retry-After is kept.
TryFailure StatusFailure(LONG nStatus, const CString& strStatusText, const CString& strRetryAfter,
                         const CString& strDate) {
    const CString strReason = StatusFailureReason(nStatus, strStatusText);
    if (!IsRetryableStatus(nStatus)) {
        return {TryFailureKind::Permanent, strReason, {}};
    }
    return {IsBusyStatus(nStatus) ? TryFailureKind::Busy : TryFailureKind::Transient, strReason,
            ParseRetryAfter(strRetryAfter, strDate)};
}

CString ResponseHeaderOrEmpty(IWinHttpRequestPtr& pHttpReq, const wchar_t* pszName) {
    try {
        return pHttpReq->GetResponseHeader(pszName);
    } catch (const _com_error&) {
        return {};
    }
}

// The remote file's size from a HEAD request, or -1 when the request fails, the status is not
// 2xx, or "Content-Length" is missing, not a decimal number, or 2^63 or more; failure then
// says which, and whether a retry may mend it. nStatus is the HEAD's status, 0 when none came.
LONGLONG GetHttpFileSize(IWinHttpRequestPtr pHttpReq, CString strUrl, TryFailure& failure,
                         LONG& nStatus) {
    nStatus = 0;
    failure = {};
    try {
        pHttpReq->Open(L"HEAD", strUrl);
        pHttpReq->SetRequestHeader(L"Want-Repr-Digest", kWantReprDigest);
        pHttpReq->Send();
        nStatus = pHttpReq->GetStatus();
        if (nStatus < 200 || nStatus > 299) {
            failure = StatusFailure(nStatus, pHttpReq->GetStatusText(),
                                    ResponseHeaderOrEmpty(pHttpReq, L"Retry-After"),
                                    ResponseHeaderOrEmpty(pHttpReq, L"Date"));
            return -1;
        }
        return HeadAnswerSize(pHttpReq, failure.strReason);
    } catch (const _com_error& e) {
        failure = {KindOfRequestFailure(e.Error()), RequestFailureReason(e), {}};
        return -1;
    }
}

// What the GET's answer said at its headers, kept before the answer is closed.
struct GetAnswer {
    bool bHeard = false;
    LONG nStatus = 0;
    CString strStatusText;
    CString strContentRange;
    CString strLength;
    bool bHasLength = false;
    CString strUrl;
    FileVersion version;
    CString strRetryAfter;
    AnswerDigests digests;
};

CString HeaderOrEmpty(const IResponseHead& head, const char* pszName) {
    CString strValue;
    head.Header(pszName, strValue);
    return strValue;
}

GetAnswer Hear(const IResponseHead& head) {
    GetAnswer answer;
    answer.bHeard = true;
    answer.nStatus = head.Status();
    answer.strStatusText = head.StatusText();
    answer.strContentRange = HeaderOrEmpty(head, "Content-Range");
    answer.bHasLength = head.Header("Content-Length", answer.strLength);
    answer.strUrl = head.Url();
    answer.version = {HeaderOrEmpty(head, "ETag"), HeaderOrEmpty(head, "Last-Modified"),
                      HeaderOrEmpty(head, "Date")};
    answer.strRetryAfter = HeaderOrEmpty(head, "Retry-After");
    answer.digests = ReadAnswerDigests(head);
    return answer;
}

// A 206 from byte 0: the total its Content-Range gives.
std::optional<ProbedFile> FromPartialAnswer(const GetAnswer& answer, CString& strReason) {
    const std::optional<ContentRange> range = ParseContentRange(answer.strContentRange);
    if (!range || range->nFirst != 0) {
        strReason = CString(QStringLiteral("服务器没有给出文件大小：Content-Range: %1")
                                .arg(answer.strContentRange.ToQString()));
        return std::nullopt;
    }
    return ProbedFile::WithRanges(range->nFileSize, answer.version).SetDigests(answer.digests);
}

// A 200: the whole file, with or without its length.
std::optional<ProbedFile> FromWholeAnswer(const GetAnswer& answer, CString& strReason) {
    if (!answer.bHasLength) {
        return ProbedFile::OfUnknownLength(answer.version).SetDigests(answer.digests);
    }
    const std::optional<ULONGLONG> nLength = UsableLength(answer.strLength, strReason);
    if (!nLength) {
        return std::nullopt;
    }
    return ProbedFile::WholeFileOnly(*nLength, answer.version).SetDigests(answer.digests);
}

// The probe's second way: one GET from the first byte, closed at its headers.
std::optional<ProbedFile> ProbeWithGet(IWinHttpRequestPtr& pHttpReq, const CString& strUrl,
                                       CString& strProbedUrl, TryFailure& failure) {
    failure = {};
    CString& strReason = failure.strReason;
    GetAnswer answer;
    try {
        pHttpReq->Open(L"GET", strUrl);
        pHttpReq->SetRequestHeader(L"Range", L"bytes=0-");
        pHttpReq->SetRequestHeader(L"Want-Repr-Digest", kWantReprDigest);
        // The headers tell all the probe needs: the body is left to the download's
        // connections, so the answer is closed here.
        pHttpReq->SetResponseCheck([&answer](const IResponseHead& head) {
            answer = Hear(head);
            return LONGLONG{-1};
        });
        pHttpReq->Send();
    } catch (const _com_error& e) {
        if (!answer.bHeard) {
            failure = {KindOfRequestFailure(e.Error()), RequestFailureReason(e), {}};
            return std::nullopt;
        }
    }
    strProbedUrl = answer.strUrl.IsEmpty() ? strUrl : answer.strUrl;
    if (answer.nStatus == 206) {
        return FromPartialAnswer(answer, strReason);
    }
    if (answer.nStatus == 200) {
        return FromWholeAnswer(answer, strReason);
    }
    failure = StatusFailure(answer.nStatus, answer.strStatusText, answer.strRetryAfter,
                            answer.version.strDate);
    return std::nullopt;
}

// One try of the probe, HEAD then GET where the HEAD cannot tell; how it failed otherwise.
std::optional<ProbedFile> ProbeOnce(IWinHttpRequestPtr& pHttpReq, const CString& strUrl,
                                    CString& strProbedUrl, TryFailure& failure) {
    LONG nHeadStatus = 0;
    const LONGLONG nSize = GetHttpFileSize(pHttpReq, strUrl, failure, nHeadStatus);
    if (nSize >= 0) {
        strProbedUrl = ProbedUrl(pHttpReq, strUrl);
        return ProbedFile::WithRanges(static_cast<ULONGLONG>(nSize), ReadFileVersion(pHttpReq))
            .SetDigests(ReadAnswerDigests(pHttpReq));
    }
    const bool bAnsweredWithoutSize = nHeadStatus >= 200 && nHeadStatus <= 299;
    if (!IsHeadRefusal(nHeadStatus) && !bAnsweredWithoutSize) {
        return std::nullopt;
    }
    return ProbeWithGet(pHttpReq, strUrl, strProbedUrl, failure);
}

// Sleeps for pause, or less once isStopped says so; false then.
bool SleepUnlessStopped(Clock::duration pause, const std::function<bool()>& isStopped) {
    const Clock::time_point until = Clock::now() + pause;
    while (Clock::now() < until) {
        if (isStopped()) {
            return false;
        }
        const auto slice = std::min<Clock::duration>(until - Clock::now(), kStopCheck);
        Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    }
    return !isStopped();
}

} // namespace

std::optional<ProbedFile> ProbeFile(IWinHttpRequestPtr& pHttpReq, const CString& strUrl,
                                    CString& strProbedUrl, CString& strReason,
                                    const std::function<bool()>& isStopped) {
    UINT nRetries = 0;
    UINT nStalls = 0;
    for (;;) {
        TryFailure failure;
        if (auto file = ProbeOnce(pHttpReq, strUrl, strProbedUrl, failure)) {
            return file;
        }
        strReason = failure.strReason;
        // Bounded as a range's tries: a busy server has no other connection to serve here.
        const bool bStalled = failure.kind == TryFailureKind::Stalled;
        if (failure.kind == TryFailureKind::Permanent || nRetries >= kMaxRetries ||
            (bStalled && nStalls + 1 >= kMaxStalledTries)) {
            strReason = WithRetries(strReason, nRetries);
            return std::nullopt;
        }
        ++nRetries;
        nStalls += bStalled ? 1 : 0;
        if (!SleepUnlessStopped(RetryPause(nRetries, failure.retryAfter), isStopped)) {
            return std::nullopt;
        }
    }
}
