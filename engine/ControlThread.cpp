#include "engine/ControlThread.h"

#include "engine/DigestCheck.h"
#include "engine/DownloadHost.h"
#include "engine/DownloadState.h"
#include "engine/FailureLine.h"
#include "engine/FailureReason.h"
#include "engine/FileVersion.h"
#include "engine/GetProbe.h"
#include "engine/HeaderValues.h"
#include "engine/HttpRequestSetup.h"
#include "engine/KeptPart.h"
#include "engine/ProbedUrl.h"
#include "engine/ProgressText.h"
#include "engine/RangeScheduler.h"
#include "engine/SegmentParam.h"
#include "engine/SegmentPlan.h"
#include "engine/SegmentThread.h"
#include "engine/TargetPath.h"
#include "engine/WrittenRanges.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Sleep.h"
#include "platform/core/Thread.h"

#include <chrono>
#include <memory>

namespace {

constexpr DWORD kPollMs = 30;
// How long a stopped download's workers are given to write what they have gathered.
constexpr std::chrono::seconds kWorkerStopGrace{2};

// What the controller reads of its host at the start.
struct DownloadInputs {
    CString strUrl;
    CString strSavePath;
    UINT nThreadCount = 0;
};

bool ReadInputs(const DownloadHostId& host, DownloadInputs& inputs) {
    const CDownloadHostAccess access(host);
    if (access.Get() == nullptr) {
        return false;
    }
    inputs.strUrl = access.Get()->m_strUrl;
    inputs.strSavePath = access.Get()->m_strSavePath;
    inputs.nThreadCount = access.Get()->m_nThreadCount;
    return true;
}

bool SetTargetPath(const DownloadHostId& host, const CString& strTarget) {
    const CDownloadHostAccess access(host);
    if (access.Get() == nullptr) {
        return false;
    }
    access.Get()->m_strSavePath = strTarget;
    return true;
}

// Shows the text; false when the host has detached.
bool PublishProgress(const DownloadHostId& host, const CString& strPer) {
    const CDownloadHostAccess access(host);
    if (access.Get() == nullptr) {
        return false;
    }
    access.Get()->SetProgress(strPer);
    return true;
}

void GiveControlsBack(const DownloadHostId& host) {
    const CDownloadHostAccess access(host);
    if (access.Get() != nullptr) {
        access.Get()->EnableControls(TRUE);
    }
}

// The one error message of a download, its reason under it and on standard error. The box
// waits for the user, so no host access is held while it shows.
void ReportDownloadError(const DownloadHostId& host, const CString& strUrl,
                         const CString& strReason) {
    if (CDownloadHostAccess(host).Get() != nullptr) {
        PrintFailureLine(strUrl, strReason);
        MessageBoxWithDetail(L"下载过程中遇到错误！", MaskPasswords(strReason), MB_ICONERROR);
    }
}

// The ranges of the first plan: the missing ones, a share of the connections each; all in
// one for a server without ranges; one without an end for a file whose size is not known.
MissingPlan PlanFor(const ProbedFile& file, UINT nThreadCount, const WrittenRanges& written) {
    if (!file.bSizeKnown) {
        return {{ByteRange{0, kUnknownEnd}}, {}};
    }
    return PlanMissing(MissingRanges(written.Ranges(), file.nFileSize),
                       file.bRanges ? nThreadCount : 1);
}

// Starts one worker per planned range, 30 ms apart, all sharing one scheduler of what is
// left. A worker that cannot be started fails the download, since its range would be kept
// for it.
std::shared_ptr<RangeScheduler> StartSegments(const DownloadInputs& inputs,
                                              const CString& strProbedUrl, const CString& strTarget,
                                              const KeptPart& part, const ProbedFile& file,
                                              const std::shared_ptr<DownloadDigest>& pDigest,
                                              UINT nDownloadId) {
    const MissingPlan plan = PlanFor(file, inputs.nThreadCount, *part.Written());
    const auto pScheduler = std::make_shared<RangeScheduler>(
        plan.planned, file.bSizeKnown ? std::optional(file.nFileSize) : std::nullopt,
        RangeScheduler::kMinPiece, plan.pending);
    for (const ByteRange& range : plan.planned) {
        auto pSegment = std::make_unique<SegmentParam>();
        pSegment->strUrl = inputs.strUrl;
        pSegment->strProbedUrl = strProbedUrl;
        pSegment->strFilePath = strTarget;
        pSegment->pFile = part.File();
        pSegment->pWritten = part.Written();
        pSegment->range = range;
        pSegment->file = file;
        pSegment->nDownloadId = nDownloadId;
        pSegment->pScheduler = pScheduler;
        pSegment->pDigest = pDigest;
        if (AfxBeginThread(SegmentThreadProc, pSegment.get(), THREAD_PRIORITY_NORMAL) == nullptr) {
            ReportSegmentFailure(nDownloadId, WithRange(CString(L"无法启动下载线程"), range));
            break;
        }
        pSegment.release(); // the worker owns it now
        Sleep(kPollMs);
    }
    return pScheduler;
}

enum class DownloadEnd { Whole, Failed, Detached };

// Turns the shared state into progress text, moves the part file's record on and hashes what
// is written from the file's start, until every byte has arrived, a worker failed or the host
// has gone.
DownloadEnd MonitorDownload(const DownloadHostId& host, const RangeScheduler& scheduler,
                            KeptPart& part, DigestCheck& check, UINT nDownloadId) {
    for (;;) {
        if (!g_bSuccess) {
            return DownloadEnd::Failed;
        }
        const ULONGLONG nTotal = g_nDownloaded.load();
        // Read after the total: a size learnt from a body's end comes after its last bytes.
        const std::optional<ULONGLONG> nFileSize = scheduler.FileSize();
        const CString strPer =
            nFileSize ? ProgressText(nTotal, *nFileSize) : ProgressBytesText(nTotal);
        if (!PublishProgress(host, strPer)) {
            return DownloadEnd::Detached;
        }
        if (nFileSize && nTotal >= *nFileSize) {
            return DownloadEnd::Whole;
        }
        if (CString strReason; !part.RecordProgress(KeptPart::Clock::now(), strReason)) {
            ReportSegmentFailure(nDownloadId, strReason);
        }
        check.Follow(part.Written()->FromStart());
        Sleep(kPollMs);
    }
}

// The failure's reason, and how a later download goes on from the part file kept.
CString ReasonWithPartKept(const CString& strReason, std::optional<int> nKeptPercent) {
    if (!nKeptPercent) {
        return strReason;
    }
    return CString(strReason.ToQString() +
                   QStringLiteral("\n再次点击“开始下载”将从 %1% 处继续。").arg(*nKeptPercent));
}

// Waits, kWorkerStopGrace at most, until every worker has let go of the scheduler: whatever
// they had gathered is written by then.
void WaitForWorkers(const std::shared_ptr<RangeScheduler>& pScheduler) {
    const auto until = std::chrono::steady_clock::now() + kWorkerStopGrace;
    while (pScheduler.use_count() > 1 && std::chrono::steady_clock::now() < until) {
        Sleep(kPollMs);
    }
}

// A whole file given the target's name once it has the digest its server stated; why not,
// or empty. A file that has not is removed: no one knows which of its bytes are wrong.
CString PublishChecked(KeptPart& part, DigestCheck& check, ULONGLONG nFileSize) {
    if (const CString strReason = check.Verify(nFileSize); !strReason.IsEmpty()) {
        part.Stop(false);
        return strReason;
    }
    return part.Publish();
}

// Ends the download as it ended: published when whole, else its part file kept or removed,
// and a failure reported.
void FinishDownload(const DownloadHostId& host, const CString& strUrl, KeptPart& part,
                    DigestCheck& check, const std::shared_ptr<RangeScheduler>& pScheduler,
                    DownloadEnd end, UINT nDownloadId) {
    if (end == DownloadEnd::Whole) {
        const CString strReason = PublishChecked(part, check, pScheduler->FileSize().value_or(0));
        if (!strReason.IsEmpty()) {
            ReportDownloadError(host, strUrl, strReason);
        }
        return;
    }
    check.Stop(); // before the file may be closed
    // The workers stop and write what they have; then none may write any more.
    AbandonDownloadState(nDownloadId);
    WaitForWorkers(pScheduler);
    // Read before the end: the workers' reports count only while the download is current.
    const bool bReplaced = WasFileReplaced();
    EndDownloadState(nDownloadId);
    const std::optional<int> nKeptPercent = part.Stop(!bReplaced);
    if (end == DownloadEnd::Failed) {
        ReportDownloadError(host, strUrl,
                            ReasonWithPartKept(DownloadFailureReason(), nKeptPercent));
    }
}

// What the probe learnt: HEAD first, then a GET where HEAD was refused or gave no usable
// length. Nothing, with strReason, when neither tells.
std::optional<ProbedFile> ProbeFile(IWinHttpRequestPtr& pHttpReq, const CString& strUrl,
                                    CString& strProbedUrl, CString& strReason) {
    LONG nHeadStatus = 0;
    const LONGLONG nSize = GetHttpFileSize(pHttpReq, strUrl, strReason, nHeadStatus);
    if (nSize >= 0) {
        strProbedUrl = ProbedUrl(pHttpReq, strUrl);
        return ProbedFile{static_cast<ULONGLONG>(nSize), ReadFileVersion(pHttpReq), true, true,
                          ReadAnswerDigests(pHttpReq)};
    }
    const bool bAnsweredWithoutSize = nHeadStatus >= 200 && nHeadStatus <= 299;
    if (!IsHeadRefusal(nHeadStatus) && !bAnsweredWithoutSize) {
        return std::nullopt;
    }
    return ProbeWithGet(pHttpReq, strUrl, strProbedUrl, strReason);
}

// The size a successful probe's answer gives; -1, with strReason, when it gives none usable.
LONGLONG ProbedSize(IWinHttpRequestPtr& pHttpReq, CString& strReason) {
    CString strLength;
    try {
        strLength = pHttpReq->GetResponseHeader(L"Content-Length");
    } catch (const _com_error&) {
        strReason = CString(L"服务器没有给出文件大小：回答中没有 Content-Length");
        return -1;
    }
    const LONGLONG nSize = ParseContentLength(strLength);
    if (nSize < 0) {
        strReason = CString(QStringLiteral("服务器给出的文件大小无法使用：Content-Length: %1")
                                .arg(strLength.ToQString()));
    }
    return nSize;
}

// The download from the probe to its end; the result ControlThreadProc returns.
UINT RunDownload(const DownloadHostId& host) {
    const UINT nDownloadId = BeginDownloadState();

    IWinHttpRequestPtr pHttpReq;
    DownloadInputs inputs;
    if (FAILED(CreateHttpRequest(pHttpReq)) || !ReadInputs(host, inputs) ||
        inputs.nThreadCount == 0) {
        return 0;
    }
    const CString strFileName = FileNameFromUrl(inputs.strUrl);
    if (!IsUsableFileName(strFileName)) {
        // The target would be the folder itself or its parent: say so, ask and touch nothing.
        ReportDownloadError(
            host, inputs.strUrl,
            CString(QStringLiteral("地址里没有文件名：") + inputs.strUrl.ToQString()));
        return 0;
    }
    CString strReason;
    CString strProbedUrl;
    const std::optional<ProbedFile> file =
        ProbeFile(pHttpReq, inputs.strUrl, strProbedUrl, strReason);
    if (!file) {
        // Without a trustworthy answer nothing can be planned: say so, touch no file.
        ReportDownloadError(host, inputs.strUrl, strReason);
        return 0;
    }
    const CString strTarget = MakeTargetPath(inputs.strSavePath, strFileName);
    if (!SetTargetPath(host, strTarget)) {
        return 0;
    }
    // No room can be reserved for a file of unknown size: a full disk shows when it fills.
    KeptPart part(strTarget, inputs.strUrl, *file, inputs.nThreadCount);
    if (!part.Open(strReason)) {
        // A download that cannot even begin must not read as a finished one.
        ReportDownloadError(host, inputs.strUrl, strReason);
        return 0;
    }
    CountBytesKept(part.BytesKept());
    const auto pDigest = std::make_shared<DownloadDigest>();
    NoteDigests(*pDigest, file->digests, inputs.strUrl);
    DigestCheck check(part.File(), pDigest, strTarget);
    const auto pScheduler =
        StartSegments(inputs, strProbedUrl, strTarget, part, *file, pDigest, nDownloadId);
    FinishDownload(host, inputs.strUrl, part, check, pScheduler,
                   MonitorDownload(host, *pScheduler, part, check, nDownloadId), nDownloadId);
    return 1;
}

} // namespace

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
        return ProbedSize(pHttpReq, strReason);
    } catch (const _com_error& e) {
        strReason = RequestFailureReason(e);
        return -1;
    }
}

UINT ControlThreadProc(LPVOID pParam) {
    // Named once, first: every later access then reaches this host or none, never another
    // host built where it was.
    const DownloadHostId host = DownloadHostId::Of(static_cast<CDownloadHost*>(pParam));
    CoInitialize(nullptr);
    UINT nResult = 0;
    try {
        nResult = RunDownload(host);
    } catch (...) { // out of memory, or anything else: end like a download that never began
        nResult = 0;
    }
    CoUninitialize();
    GiveControlsBack(host);
    return nResult;
}
