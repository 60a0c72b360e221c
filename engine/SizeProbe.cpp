#include "engine/SizeProbe.h"

#include "engine/FailureReason.h"
#include "engine/HeaderValues.h"
#include "engine/ProbedUrl.h"

namespace {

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

// The remote file's size from a HEAD request, or -1 when the request fails, the status is not
// 2xx, or "Content-Length" is missing, not a decimal number, or 2^63 or more; strReason then
// says which. nStatus is the HEAD's status, 0 when none came.
LONGLONG GetHttpFileSize(IWinHttpRequestPtr pHttpReq, CString strUrl, CString& strReason,
                         LONG& nStatus) {
    nStatus = 0;
    try {
        pHttpReq->Open(L"HEAD", strUrl);
        pHttpReq->SetRequestHeader(L"Want-Repr-Digest", kWantReprDigest);
        pHttpReq->Send();
        nStatus = pHttpReq->GetStatus();
        if (nStatus < 200 || nStatus > 299) {
            strReason = StatusFailureReason(nStatus, pHttpReq->GetStatusText());
            return -1;
        }
        return HeadAnswerSize(pHttpReq, strReason);
    } catch (const _com_error& e) {
        strReason = RequestFailureReason(e);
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
                                       CString& strProbedUrl, CString& strReason) {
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
            strReason = RequestFailureReason(e);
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
    strReason = StatusFailureReason(answer.nStatus, answer.strStatusText);
    return std::nullopt;
}

} // namespace

std::optional<ProbedFile> ProbeFile(IWinHttpRequestPtr& pHttpReq, const CString& strUrl,
                                    CString& strProbedUrl, CString& strReason) {
    LONG nHeadStatus = 0;
    const LONGLONG nSize = GetHttpFileSize(pHttpReq, strUrl, strReason, nHeadStatus);
    if (nSize >= 0) {
        strProbedUrl = ProbedUrl(pHttpReq, strUrl);
        return ProbedFile::WithRanges(static_cast<ULONGLONG>(nSize), ReadFileVersion(pHttpReq))
            .SetDigests(ReadAnswerDigests(pHttpReq));
    }
    const bool bAnsweredWithoutSize = nHeadStatus >= 200 && nHeadStatus <= 299;
    if (!IsHeadRefusal(nHeadStatus) && !bAnsweredWithoutSize) {
        return std::nullopt;
    }
    return ProbeWithGet(pHttpReq, strUrl, strProbedUrl, strReason);
}
