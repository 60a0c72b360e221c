/*
 * Learns a file's size from the headers of one GET without reading its body. The check given to
 * Send copies what matters into a GetAnswer and returns -1 to end the answer there, so the
 * exception that may follow is a failure only if no headers were heard. The status then picks the
 * reader: Content-Range for a 206, Content-Length for a 200, and a reason text for anything else.
 */
#include "engine/GetProbe.h"

#include "engine/FailureReason.h"
#include "engine/HeaderValues.h"

namespace {

// What the GET's answer said at its headers, kept before the answer is closed.
struct GetAnswer {
    // Set once headers arrive. It lets the catch in ProbeWithGet tell a request that failed before
    // any answer from one cut short on purpose.
    bool bHeard = false;
    LONG nStatus = 0;
    CString strStatusText;
    CString strContentRange;
    CString strLength;
    // Kept apart from strLength because a 200 without the header is accepted with an unknown size,
    // while one whose value cannot be read is refused.
    bool bHasLength = false;
    CString strUrl;
    FileVersion version;
    AnswerDigests digests;
};

// Drops Header's result, so a caller that must tell a missing header from an empty one has to call
// Header itself, as Hear does for Content-Length.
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
    // "bytes 0-999/1000" gives 1000 and so does "bytes 0-499/1000", since only the start is
    // checked; "bytes 5-999/1000" is refused.
    if (!range || range->nFirst != 0) {
        strReason = CString(QStringLiteral("服务器没有给出文件大小：Content-Range: %1")
                                .arg(answer.strContentRange.ToQString()));
        return std::nullopt;
    }
    // The two flags say that the size is known and that ranges are served.
    return ProbedFile{range->nFileSize, answer.version, true, true, answer.digests};
}

// A 200: the whole file, with or without its length.
std::optional<ProbedFile> FromWholeAnswer(const GetAnswer& answer, CString& strReason) {
    if (!answer.bHasLength) {
        // The 0 only fills the field: the first false marks the size as unknown.
        return ProbedFile{0, answer.version, false, false, answer.digests};
    }
    const LONGLONG nLength = ParseContentLength(answer.strLength);
    // A length of 0 passes and counts as a known size; -1 is the parser's sign for an unusable
    // value.
    if (nLength < 0) {
        strReason = CString(QStringLiteral("服务器给出的文件大小无法使用：Content-Length: %1")
                                .arg(answer.strLength.ToQString()));
        return std::nullopt;
    }
    return ProbedFile{static_cast<ULONGLONG>(nLength), answer.version, true, false, answer.digests};
}

} // namespace

bool IsHeadRefusal(LONG nStatus) {
    return nStatus == 403 || nStatus == 405 || nStatus == 501;
}

std::optional<ProbedFile> ProbeWithGet(IWinHttpRequestPtr pHttpReq, const CString& strUrl,
                                       CString& strProbedUrl, CString& strReason) {
    // Declared outside the try so that what the check stored is still there after Send throws.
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
    // Set before the status is judged, so the caller gets the final address for a refused answer
    // too, though not for a request that failed unheard.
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
