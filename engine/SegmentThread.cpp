#include "engine/SegmentThread.h"

#include "engine/DownloadState.h"
#include "engine/FailureReason.h"
#include "engine/HttpRequestSetup.h"
#include "engine/ProbedUrl.h"
#include "engine/RangeAnswer.h"
#include "engine/RangeRefusal.h"
#include "engine/RangeWriter.h"
#include "engine/SegmentParam.h"

#include <memory>

namespace {

// The range the server must send: exactly the requested one.
ExpectedRange ExpectedRangeOf(const SegmentParam& segment) {
    return {static_cast<ULONGLONG>(segment.nStart), static_cast<ULONGLONG>(segment.nEnd),
            segment.nFileSize, segment.version};
}

// Why the range's bytes could not all be written.
CString WriteFailureReason(const RangeWriter& writer, const SegmentParam& segment) {
    if (writer.OsError() == 0) { // a later download owns the shared state now
        return CString(L"下载已被取消");
    }
    return FileFailureReason(CString(L"写入文件失败"), writer.OsError(), segment.strFilePath);
}

// Why a Send failed: the answer refused at its headers, the file refusing its bytes, or
// the request itself.
CString SendFailureReason(const _com_error& e, const CString& strRefusal, const RangeWriter& writer,
                          const SegmentParam& segment) {
    if (!strRefusal.IsEmpty()) {
        return strRefusal;
    }
    if (e.Error() == HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)) {
        return WriteFailureReason(writer, segment);
    }
    return RequestFailureReason(e);
}

// Why a body that ended without error is not the whole range; empty when it is.
CString ShortBodyReason(ULONGLONG nTaken, const ExpectedRange& range) {
    const ULONGLONG nSpan = range.nLast - range.nFirst + 1;
    if (nTaken == nSpan) {
        return {};
    }
    return CString(
        QStringLiteral("服务器发来的数据不足：收到 %1 字节，应为 %2 字节").arg(nTaken).arg(nSpan));
}

// Fetches the segment's range from strUrl, handing its bytes to writer as they arrive; why it
// failed, or empty. nStatus is the status of the answer judged at its headers, 0 when none was.
CString FetchSegment(const SegmentParam& segment, const CString& strUrl, RangeWriter& writer,
                     LONG& nStatus) {
    IWinHttpRequestPtr pHttpReq;
    const HRESULT hr = CreateHttpRequest(pHttpReq);
    if (FAILED(hr)) {
        return RequestFailureReason(_com_error(hr));
    }
    CString strRefusal; // set when the answer is refused at its headers
    try {
        pHttpReq->Open(L"GET", strUrl);
        CString strRange;
        strRange.Format(L"bytes=%lld-%lld", static_cast<long long>(segment.nStart),
                        static_cast<long long>(segment.nEnd));
        pHttpReq->SetRequestHeader(L"Range", strRange);
        // A server that honours it answers a changed file with 200 and the whole new file,
        // which a part of the file refuses (RangeAnswerSpan).
        const CString strIfRange = IfRangeValue(segment.version);
        if (!strIfRange.IsEmpty()) {
            pHttpReq->SetRequestHeader(L"If-Range", strIfRange);
        }
        // A wrong answer is stopped at its headers, and a body is never taken beyond the span.
        const ExpectedRange range = ExpectedRangeOf(segment);
        pHttpReq->SetResponseCheck([range, &strRefusal, &nStatus](const IResponseHead& head) {
            nStatus = head.Status();
            const LONGLONG nSpan = RangeAnswerSpan(head, range);
            if (nSpan < 0) {
                strRefusal = RangeRefusalReason(head, range);
            }
            return nSpan;
        });
        pHttpReq->SetBodySink([&writer](const BYTE* pData, std::size_t nBytes) {
            return writer.Take(pData, nBytes);
        });
        // Once the download has failed or a later one owns the target, the range is let go.
        pHttpReq->SetAbortCheck(
            [nDownloadId = segment.nDownloadId] { return IsDownloadAbandoned(nDownloadId); });
        pHttpReq->Send();
        // The headers were judged during Send; a body that ended early is still short.
        const LONG nFinalStatus = pHttpReq->GetStatus();
        if (!IsRangeStatus(nFinalStatus, range)) {
            return StatusFailureReason(nFinalStatus, pHttpReq->GetStatusText());
        }
        return ShortBodyReason(writer.Taken(), range);
    } catch (const _com_error& e) {
        return SendFailureReason(e, strRefusal, writer, segment);
    }
}

// Asks the server the size probe ended at, and the typed URL when that one refuses the range
// before any of its bytes; why it failed (the first server's reason when both did), or empty.
CString FetchSegmentFromProbedServer(const SegmentParam& segment, RangeWriter& writer) {
    LONG nStatus = 0;
    const CString strFailure = FetchSegment(segment, segment.strProbedUrl, writer, nStatus);
    if (strFailure.IsEmpty() || writer.Taken() != 0 || segment.strProbedUrl == segment.strUrl ||
        !IsRefusalOfProbedUrl(nStatus)) {
        return strFailure;
    }
    return FetchSegment(segment, segment.strUrl, writer, nStatus);
}

// Why the segment failed, or empty once its range is written whole.
CString RunSegment(const SegmentParam& segment) {
    RangeWriter writer(segment);
    const CString strFailure = FetchSegmentFromProbedServer(segment, writer);
    if (!strFailure.IsEmpty()) {
        return strFailure;
    }
    return writer.Flush() ? CString() : WriteFailureReason(writer, segment);
}

} // namespace

UINT SegmentThreadProc(LPVOID pParam) {
    const std::unique_ptr<SegmentParam> pSegment(static_cast<SegmentParam*>(pParam));
    CoInitialize(nullptr);
    CString strFailure;
    try {
        strFailure = RunSegment(*pSegment);
    } catch (...) { // out of memory, or anything else: the segment fails like any other
        strFailure = CString(L"内存不足或内部错误");
    }
    CoUninitialize();
    if (!strFailure.IsEmpty()) {
        ReportSegmentFailure(pSegment->nDownloadId,
                             WithRange(strFailure, pSegment->nStart, pSegment->nEnd));
    }
    return strFailure.IsEmpty() ? 1 : 0;
}
