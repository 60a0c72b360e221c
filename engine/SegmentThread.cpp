#include "engine/SegmentThread.h"

#include "engine/DownloadState.h"
#include "engine/HttpRequestSetup.h"
#include "engine/ProbedUrl.h"
#include "engine/RangeAnswer.h"
#include "engine/SegmentParam.h"
#include "platform/core/CFile.h"
#include "platform/core/FileException.h"

#include <memory>

namespace {

// The range the server must send: exactly the requested one.
ExpectedRange ExpectedRangeOf(const SegmentParam& segment) {
    return {static_cast<UINT>(segment.nStart), static_cast<UINT>(segment.nEnd), segment.nFileSize,
            segment.version};
}

// Fetches the segment's range from strUrl into varRspBody; false on any failure. nStatus is
// the status of the answer judged at its headers, 0 when none was.
bool FetchSegment(const SegmentParam& segment, const CString& strUrl, _variant_t& varRspBody,
                  LONG& nStatus) {
    IWinHttpRequestPtr pHttpReq;
    if (FAILED(CreateHttpRequest(pHttpReq))) {
        return false;
    }
    try {
        pHttpReq->Open(L"GET", strUrl);
        CString strRange;
        strRange.Format(L"bytes=%d-%d", segment.nStart, segment.nEnd);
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
        // Once the download has failed or a later one owns the target, the range is let go.
        pHttpReq->SetAbortCheck(
            [nDownloadId = segment.nDownloadId] { return IsDownloadAbandoned(nDownloadId); });
        pHttpReq->Send();
        if (!IsRangeStatus(pHttpReq->GetStatus(), range)) {
            return false;
        }
        varRspBody = pHttpReq->GetResponseBody();
        // The headers were judged during Send; a body that ended early is still short.
        return varRspBody.ByteCount() == range.nLast - range.nFirst + 1;
    } catch (const _com_error&) {
        return false;
    }
}

// Writes the body at the segment's offset and counts it, all under g_csFile.
bool WriteSegment(const SegmentParam& segment, const _variant_t& varRspBody) {
    const CCurrentDownloadLock lock(segment.nDownloadId);
    if (!lock.IsCurrentDownload()) {
        return false; // a later download owns the target now
    }
    CFile mFile;
    if (!mFile.Open(segment.strFilePath, CFile::modeWrite)) {
        return false;
    }
    try {
        mFile.Seek(segment.nStart, CFile::begin);
        mFile.Write(varRspBody.ByteData(), varRspBody.ByteCount());
        // Some file systems report a write that failed only when the file is closed.
        mFile.Close();
    } catch (const CFileException&) {
        return false;
    }
    g_nDownloaded += varRspBody.ByteCount();
    return true;
}

// Asks the server the size probe ended at, and the typed URL when that one refuses the range.
bool FetchSegmentFromProbedServer(const SegmentParam& segment, _variant_t& varRspBody) {
    LONG nStatus = 0;
    if (FetchSegment(segment, segment.strProbedUrl, varRspBody, nStatus)) {
        return true;
    }
    return segment.strProbedUrl != segment.strUrl && IsRefusalOfProbedUrl(nStatus) &&
           FetchSegment(segment, segment.strUrl, varRspBody, nStatus);
}

bool RunSegment(const SegmentParam& segment) {
    _variant_t varRspBody;
    return FetchSegmentFromProbedServer(segment, varRspBody) && WriteSegment(segment, varRspBody);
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
