#include "engine/SegmentThread.h"

#include "engine/DownloadDigest.h"
#include "engine/DownloadState.h"
#include "engine/FailureReason.h"
#include "engine/HttpRequestSetup.h"
#include "engine/ProbedUrl.h"
#include "engine/RangeAnswer.h"
#include "engine/RangeScheduler.h"
#include "engine/RangeWriter.h"
#include "engine/RetryPolicy.h"
#include "engine/RunningWorkers.h"
#include "engine/SegmentParam.h"
#include "platform/core/Sleep.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using Clock = RangeScheduler::Clock;
using Work = RangeScheduler::Work;

// The longest sleep between two looks at whether the download is still wanted.
constexpr std::chrono::milliseconds kAbandonCheck{50};

TryFailure Permanent(const CString& strReason) {
    return {TryFailureKind::Permanent, strReason, {}};
}

// Why the range's bytes could not all be written.
CString WriteFailureReason(const RangeWriter& writer, const SegmentParam& segment) {
    if (writer.OsError() == 0) { // a later download owns the shared state now
        return CString(L"下载已被取消");
    }
    return FileFailureReason(CString(L"写入文件失败"), writer.OsError(), segment.strFilePath);
}

// An answer refused at its headers: a busy or failing server may answer otherwise later;
// anything else (another version, a wrong range or length) it will not.
TryFailure RefusalFailure(const RangeVerdict& verdict, const CString& strRetryAfter,
                          const CString& strDate) {
    if (!IsRetryableStatus(verdict.nRefusedStatus)) {
        TryFailure failure = Permanent(verdict.strRefusal);
        failure.bOtherVersion = verdict.bOtherVersion;
        return failure;
    }
    const TryFailureKind kind =
        IsBusyStatus(verdict.nRefusedStatus) ? TryFailureKind::Busy : TryFailureKind::Transient;
    return {kind, verdict.strRefusal, ParseRetryAfter(strRetryAfter, strDate)};
}

// Why a body that ended without error is not the whole range; nothing when it is.
std::optional<TryFailure> ShortBody(const RangeWriter& writer) {
    if (writer.IsPieceDone() || writer.HasWholeAnswer()) {
        return std::nullopt;
    }
    return TryFailure{TryFailureKind::Transient,
                      CString(QStringLiteral("服务器发来的数据不足：收到 %1 字节，应为 %2 字节")
                                  .arg(writer.Received())
                                  .arg(writer.Expected().value_or(0))),
                      {}};
}

// "bytes=N-M", or "bytes=N-" for a file whose end is not known.
CString RangeHeaderValue(const AskedRange& range) {
    CString strRange;
    if (range.nEnd) {
        strRange.Format(L"bytes=%lld-%lld", static_cast<long long>(range.nStart),
                        static_cast<long long>(*range.nEnd));
    } else {
        strRange.Format(L"bytes=%lld-", static_cast<long long>(range.nStart));
    }
    return strRange;
}

// What one answer told of a failed try, gathered while its Send ran.
struct AnswerHead {
    LONG nStatus = 0; // 0 while no answer was judged
    RangeVerdict verdict;
    CString strRetryAfter;
    CString strDate;
};

// Whether the digests an answer about to be taken states agree with those of the download's
// earlier answers; when not, it is refused as an answer of another version of the file.
bool AgreesOnDigests(const IResponseHead& head, const SegmentParam& segment,
                     RangeVerdict& verdict) {
    const QString strChange =
        NoteDigests(*segment.pDigest, ReadAnswerDigests(head), segment.strUrl);
    if (strChange.isEmpty()) {
        return true;
    }
    verdict = ChangedVersion({strChange});
    return false;
}

// Judges an answer to the work's GET at its headers, and sets the writer to where its body
// goes: the range asked; the file from its first byte (a 200 taken); or, from a server that
// ignored the range and sent the whole file of the probed version, the whole download, which
// this answer then carries unless another connection's does already (this one is then let go,
// with no failure of its own). What it told goes into answer. The body bytes the answer may
// bring, as the request's response check takes them.
LONGLONG JudgeAnswerAndPlaceItsBody(const IResponseHead& head, const SegmentParam& segment,
                                    const Work& work, RangeWriter& writer, AnswerHead& answer) {
    answer.nStatus = head.Status();
    answer.verdict = JudgeRangeAnswer(head, work.range, segment.file);
    const bool bWholeFile = !answer.verdict.bTaken && IsWholeFileAnswer(head, segment.file);
    if ((answer.verdict.bTaken || bWholeFile) && !AgreesOnDigests(head, segment, answer.verdict)) {
        return answer.verdict.BodyAllowance();
    }
    if (bWholeFile) {
        answer.verdict = {}; // taken after all: a later fault of it is the connection's
        answer.verdict.bTaken = writer.TakeWholeFile();
        answer.verdict.nBodyBytes = segment.file.FileSize();
        return answer.verdict.BodyAllowance();
    }
    if (!answer.verdict.bTaken) {
        head.Header("Retry-After", answer.strRetryAfter);
        head.Header("Date", answer.strDate);
    } else if (head.Status() == kOk) {
        writer.TakeFromFirstByte();
    }
    return answer.verdict.BodyAllowance();
}

// Sends the GET for range to strUrl, handing its bytes to writer as they arrive, and asks
// nothing more of the server once the piece is done or the download abandoned.
void SendRangeRequest(const SegmentParam& segment, const CString& strUrl,
                      const RangeScheduler::Work& work, RangeWriter& writer, AnswerHead& answer) {
    IWinHttpRequestPtr pHttpReq;
    const HRESULT hr = CreateHttpRequest(pHttpReq);
    if (FAILED(hr)) {
        throw _com_error(hr);
    }
    pHttpReq->Open(L"GET", strUrl);
    pHttpReq->SetRequestHeader(L"Range", RangeHeaderValue(work.range));
    pHttpReq->SetRequestHeader(L"Want-Repr-Digest", kWantReprDigest);
    // A server that honours it answers a changed file with 200 and the whole new file, which
    // a part of the file refuses (JudgeRangeAnswer).
    const CString strIfRange = IfRangeValue(segment.file.Version());
    if (!strIfRange.IsEmpty()) {
        pHttpReq->SetRequestHeader(L"If-Range", strIfRange);
    }
    // A wrong answer is stopped at its headers, and a body is never taken beyond the range.
    pHttpReq->SetResponseCheck([&segment, &work, &writer, &answer](const IResponseHead& head) {
        return JudgeAnswerAndPlaceItsBody(head, segment, work, writer, answer);
    });
    pHttpReq->SetBodySink(
        [&writer](const BYTE* pData, std::size_t nBytes) { return writer.Take(pData, nBytes); });
    pHttpReq->SetAbortCheck([&segment, &writer] {
        return IsDownloadAbandoned(segment.nDownloadId) || writer.ShouldStop();
    });
    pHttpReq->Send();
}

// One try at the work's range from strUrl; how it failed, or nothing when the piece has all
// its bytes or the connection brought every byte it asked for.
std::optional<TryFailure> FetchRange(const SegmentParam& segment, const CString& strUrl,
                                     const Work& work, RangeWriter& writer, LONG& nStatus) {
    AnswerHead answer;
    try {
        SendRangeRequest(segment, strUrl, work, writer, answer);
        nStatus = answer.nStatus;
        return ShortBody(writer);
    } catch (const _com_error& e) {
        nStatus = answer.nStatus;
        if (writer.OsError() != 0) {
            return Permanent(WriteFailureReason(writer, segment));
        }
        // Stopped, or failed, once another connection had brought the rest, or let go for a
        // connection that carries the whole file (however that one fares later): nothing is
        // lost, and the piece is asked again if it must be.
        if (writer.IsNoLongerNeeded()) {
            return std::nullopt;
        }
        if (!answer.verdict.strRefusal.IsEmpty()) {
            return RefusalFailure(answer.verdict, answer.strRetryAfter, answer.strDate);
        }
        return TryFailure{KindOfRequestFailure(e.Error()), RequestFailureReason(e), {}};
    }
}

// Asks the server the size probe ended at, and the typed URL when that one refuses the range
// before any of its bytes.
std::optional<TryFailure> FetchFromProbedServer(const SegmentParam& segment, const Work& work,
                                                RangeWriter& writer) {
    LONG nStatus = 0;
    auto failure = FetchRange(segment, segment.strProbedUrl, work, writer, nStatus);
    if (!failure || writer.Received() != 0 || segment.strProbedUrl == segment.strUrl ||
        !IsRefusalOfProbedUrl(nStatus)) {
        return failure;
    }
    return FetchRange(segment, segment.strUrl, work, writer, nStatus);
}

// Sleeps for pause, or less once the download is no longer wanted.
void SleepUnlessAbandoned(Clock::duration pause, UINT nDownloadId) {
    const Clock::time_point until = Clock::now() + pause;
    while (!IsDownloadAbandoned(nDownloadId) && Clock::now() < until) {
        const auto slice = std::min<Clock::duration>(until - Clock::now(), kAbandonCheck);
        Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    }
}

// Why a worker ended its download; an empty reason while it did not.
struct SegmentFailure {
    CString strReason;
    bool bOtherVersion = false; // the server has another version of the file now
};

// One try at the work's range; why the download must fail, or an empty reason.
SegmentFailure RunTry(const SegmentParam& segment, const Work& work) {
    RangeWriter writer(segment, work.nPiece, work.range);
    std::optional<TryFailure> failure = FetchFromProbedServer(segment, work, writer);
    // Called off because the download stopped or failed elsewhere: the bytes gathered are the
    // file's all the same, and its part file keeps them for a later download.
    if (IsDownloadAbandoned(segment.nDownloadId)) {
        writer.Flush();
        return {};
    }
    // A download that fails keeps nothing more: its last bytes must not complete the file
    // before the failure is reported.
    if (failure && failure->kind == TryFailureKind::Permanent) {
        return {WithRange(failure->strReason, work.range), failure->bOtherVersion};
    }
    // Otherwise the bytes gathered are written: the scheduler counts them as written.
    if (!writer.Flush()) {
        return {WithRange(WriteFailureReason(writer, segment), work.range)};
    }
    RangeScheduler& scheduler = *segment.pScheduler;
    if (!failure) {
        if (!segment.file.FileSize()) {
            scheduler.EndOpenPiece(work.nPiece); // its end is the file's
        }
        scheduler.Leave(work.nPiece);
        return {};
    }
    const RangeScheduler::Retry retry =
        scheduler.Fail(work.nPiece, *failure, writer.Gained(), Clock::now());
    if (retry.bGiveUp) {
        return {WithRetries(WithRange(failure->strReason, work.range), retry.nRetries)};
    }
    SleepUnlessAbandoned(retry.pause, segment.nDownloadId);
    return {};
}

// Fetches work from the scheduler until nothing is left; why the download failed, or an
// empty reason.
SegmentFailure RunSegment(const SegmentParam& segment) {
    RangeScheduler& scheduler = *segment.pScheduler;
    Work work = scheduler.ClaimPlanned(segment.nPiece, Clock::now());
    while (work.kind != Work::Kind::Done && !IsDownloadAbandoned(segment.nDownloadId)) {
        if (work.kind == Work::Kind::Wait) {
            SleepUnlessAbandoned(work.wait, segment.nDownloadId);
        } else if (SegmentFailure failure = RunTry(segment, work); !failure.strReason.IsEmpty()) {
            return failure;
        }
        work = scheduler.ClaimNext(Clock::now());
    }
    return {};
}

} // namespace

UINT SegmentThreadProc(LPVOID pParam) {
    std::unique_ptr<SegmentParam> pSegment(static_cast<SegmentParam*>(pParam));
    CoInitialize(nullptr);
    SegmentFailure failure;
    try {
        failure = RunSegment(*pSegment);
    } catch (...) { // out of memory, or anything else: the segment fails like any other
        failure = {CString(L"内存不足或内部错误")};
    }
    CoUninitialize();
    if (!failure.strReason.IsEmpty()) {
        ReportSegmentFailure(pSegment->nDownloadId, failure.strReason, failure.bOtherVersion);
    }
    // The download's file and record are let go before the count says this worker has ended.
    const std::shared_ptr<RunningWorkers> pWorkers = pSegment->pWorkers;
    pSegment.reset();
    pWorkers->Done();
    return failure.strReason.IsEmpty() ? 1 : 0;
}
