#include "engine/SegmentThread.h"

#include "engine/DownloadState.h"
#include "engine/HttpRequestSetup.h"
#include "engine/ProbedUrl.h"
#include "engine/RangeAnswer.h"
#include "engine/RangeWriter.h"
#include "engine/SegmentParam.h"

#include <memory>

namespace {

// The range the server must send: exactly the requested one.
ExpectedRange ExpectedRangeOf(const SegmentParam& segment) {
    return {static_cast<ULONGLONG>(segment.nStart), static_cast<ULONGLONG>(segment.nEnd),
            segment.nFileSize, segment.version};
}

// Fetches the segment's range from strUrl, handing its bytes to writer as they arrive; false
// on any failure. nStatus is the status of the answer judged at its headers, 0 when none was.
bool FetchSegment(const SegmentParam& segment, const CString& strUrl, RangeWriter& writer,
                  LONG& nStatus) {
    IWinHttpRequestPtr pHttpReq;
    if (FAILED(CreateHttpRequest(pHttpReq))) {
        return false;
    }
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
        pHttpReq->SetResponseCheck([range, &nStatus](const IResponseHead& head) {
            nStatus = head.Status();
            return RangeAnswerSpan(head, range);
        });
        pHttpReq->SetBodySink([&writer](const BYTE* pData, std::size_t nBytes) {
            return writer.Take(pData, nBytes);
        });
        // Once the download has failed or a later one owns the target, the range is let go.
        pHttpReq->SetAbortCheck(
            [nDownloadId = segment.nDownloadId] { return IsDownloadAbandoned(nDownloadId); });
        pHttpReq->Send();
        // The headers were judged during Send; a body that ended early is still short.
        return IsRangeStatus(pHttpReq->GetStatus(), range) &&
               writer.Taken() == range.nLast - range.nFirst + 1;
    } catch (const _com_error&) {
        return false;
    }
}

// Asks the server the size probe ended at, and the typed URL when that one refuses the range
// before any of its bytes.
bool FetchSegmentFromProbedServer(const SegmentParam& segment, RangeWriter& writer) {
    LONG nStatus = 0;
    if (FetchSegment(segment, segment.strProbedUrl, writer, nStatus)) {
        return true;
    }
    return writer.Taken() == 0 && segment.strProbedUrl != segment.strUrl &&
           IsRefusalOfProbedUrl(nStatus) && FetchSegment(segment, segment.strUrl, writer, nStatus);
}

bool RunSegment(const SegmentParam& segment) {
    RangeWriter writer(segment);
    return FetchSegmentFromProbedServer(segment, writer) && writer.Flush();
}

} // namespace

UINT SegmentThreadProc(LPVOID pParam) {
    const std::unique_ptr<SegmentParam> pSegment(static_cast<SegmentParam*>(pParam));
    CoInitialize(nullptr);
    bool bWritten = false;
    try {
        bWritten = RunSegment(*pSegment);
    } catch (...) { // out of memory, or anything else: the segment fails like any other
        bWritten = false;
    }
    CoUninitialize();
    if (!bWritten) {
        ReportSegmentFailure(pSegment->nDownloadId);
    }
    return bWritten ? 1 : 0;
}
