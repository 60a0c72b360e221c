#include "engine/ControlThread.h"

#include "engine/DigestCheck.h"
#include "engine/DownloadHost.h"
#include "engine/DownloadState.h"
#include "engine/FailureLine.h"
#include "engine/FailureReason.h"
#include "engine/HttpRequestSetup.h"
#include "engine/PartFile.h"
#include "engine/ProgressText.h"
#include "engine/RangeScheduler.h"
#include "engine/RunningWorkers.h"
#include "engine/SegmentParam.h"
#include "engine/SegmentPlan.h"
#include "engine/SegmentThread.h"
#include "engine/SizeProbe.h"
#include "engine/TargetPath.h"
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
// one for a server without ranges; none for a file whose size is not known, which the
// scheduler fetches as one piece without an end.
MissingPlan PlanFor(const ProbedFile& file, UINT nThreadCount, const std::vector<ByteRange>& kept) {
    const std::optional<ULONGLONG> nFileSize = file.FileSize();
    if (!nFileSize) {
        return {};
    }
    return PlanMissing(MissingRanges(kept, *nFileSize),
                       file.HowServed() == Serving::Ranges ? nThreadCount : 1);
}

// The share a continued download starts from: what its part file kept.
void CountKeptBytes(const RangeScheduler& scheduler) {
    const CSingleLock lock(&g_csFile, TRUE);
    g_nDownloaded = scheduler.WrittenBytes();
}

// What the controller shares with the workers it starts.
struct SegmentsShared {
    std::shared_ptr<RangeScheduler> pScheduler;
    std::shared_ptr<RunningWorkers> pWorkers = std::make_shared<RunningWorkers>();
    // What the probe's answer and the workers' answers state of the file's digest.
    std::shared_ptr<DownloadDigest> pDigest = std::make_shared<DownloadDigest>();
};

// Starts one worker per planned piece, 30 ms apart, all sharing one scheduler: the record of
// the download's bytes. A worker that cannot be started fails the download, since its piece
// would be kept for it.
SegmentsShared StartSegments(const DownloadInputs& inputs, const CString& strProbedUrl,
                             const CString& strTarget, const PartFile& part, const ProbedFile& file,
                             UINT nDownloadId) {
    SegmentsShared shared;
    NoteDigests(*shared.pDigest, file.Digests(), inputs.strUrl);
    shared.pScheduler = std::make_shared<RangeScheduler>(
        file.FileSize(), part.KeptRanges(), PlanFor(file, inputs.nThreadCount, part.KeptRanges()));
    CountKeptBytes(*shared.pScheduler);
    const std::vector<AskedRange> planned = shared.pScheduler->PlannedRanges();
    for (std::size_t i = 0; i < planned.size(); ++i) {
        auto pSegment = std::make_unique<SegmentParam>();
        pSegment->strUrl = inputs.strUrl;
        pSegment->strProbedUrl = strProbedUrl;
        pSegment->strFilePath = strTarget;
        pSegment->pFile = part.File();
        pSegment->nPiece = i;
        pSegment->file = file;
        pSegment->nDownloadId = nDownloadId;
        pSegment->pScheduler = shared.pScheduler;
        pSegment->pWorkers = shared.pWorkers;
        pSegment->pDigest = shared.pDigest;
        shared.pWorkers->Add();
        if (AfxBeginThread(SegmentThreadProc, pSegment.get(), THREAD_PRIORITY_NORMAL) == nullptr) {
            shared.pWorkers->Done();
            ReportSegmentFailure(nDownloadId, WithRange(CString(L"无法启动下载线程"), planned[i]));
            break;
        }
        pSegment.release(); // the worker owns it now
        Sleep(kPollMs);
    }
    return shared;
}

enum class DownloadEnd { Whole, Failed, Detached };

// Turns the shared state into progress text, moves the part file's record on and hashes what
// is written from the file's first byte, until every byte is written, a worker failed or the
// host has gone.
DownloadEnd MonitorDownload(const DownloadHostId& host, const RangeScheduler& scheduler,
                            PartFile& part, DigestCheck& check, UINT nDownloadId) {
    for (;;) {
        if (!g_bSuccess) {
            return DownloadEnd::Failed;
        }
        // The scheduler's count of the bytes written, each once: the total reaches the size
        // exactly when every byte is on the file.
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
        if (CString strReason; !part.RecordProgress(scheduler, PartFile::Clock::now(), strReason)) {
            ReportSegmentFailure(nDownloadId, strReason);
        }
        check.Follow(scheduler.WrittenFromStart());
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

// A whole file given the target's name once it has the digest its server stated; why not,
// or empty. A file that has not is removed: no one knows which of its bytes are wrong.
CString PublishChecked(PartFile& part, DigestCheck& check, const RangeScheduler& scheduler) {
    if (const CString strReason = check.Verify(scheduler.FileSize().value_or(0));
        !strReason.IsEmpty()) {
        part.Stop(scheduler, false);
        return strReason;
    }
    return part.Publish();
}

// Ends the download as it ended: published when whole, else its part file kept or removed,
// and a failure reported.
void FinishDownload(const DownloadHostId& host, const CString& strUrl, PartFile& part,
                    DigestCheck& check, const SegmentsShared& shared, DownloadEnd end,
                    UINT nDownloadId) {
    if (end == DownloadEnd::Whole) {
        if (const CString strReason = PublishChecked(part, check, *shared.pScheduler);
            !strReason.IsEmpty()) {
            ReportDownloadError(host, strUrl, strReason);
        }
        return;
    }
    check.Stop(); // before the file may be closed
    // The workers stop and write what they have gathered; then none may write any more.
    StopDownload(nDownloadId);
    shared.pWorkers->WaitUntilNone(kWorkerStopGrace);
    // Read before the end: the workers' reports count only while the download is current.
    const DownloadPhase phase = PhaseOf(nDownloadId);
    const CString strReason = FailureReasonOf(nDownloadId);
    EndDownload(nDownloadId);
    const std::optional<int> nKeptPercent =
        part.Stop(*shared.pScheduler, phase != DownloadPhase::OtherVersion);
    if (end == DownloadEnd::Failed) {
        ReportDownloadError(host, strUrl, ReasonWithPartKept(strReason, nKeptPercent));
    }
}

// The download from the probe to its end; the result ControlThreadProc returns.
UINT RunDownload(const DownloadHostId& host) {
    const UINT nDownloadId = BeginDownload();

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
    // A closed window (or a later download) ends the probe's pauses between its tries.
    const auto isStopped = [&host, nDownloadId] {
        return IsDownloadAbandoned(nDownloadId) || CDownloadHostAccess(host).Get() == nullptr;
    };
    const std::optional<ProbedFile> file =
        ProbeFile(pHttpReq, inputs.strUrl, strProbedUrl, strReason, isStopped);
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
    PartFile part(strTarget, inputs.strUrl, *file, inputs.nThreadCount);
    if (!part.Open(strReason)) {
        // A download that cannot even begin must not read as a finished one.
        ReportDownloadError(host, inputs.strUrl, strReason);
        return 0;
    }
    const SegmentsShared shared =
        StartSegments(inputs, strProbedUrl, strTarget, part, *file, nDownloadId);
    DigestCheck check(part.File(), shared.pDigest, strTarget);
    FinishDownload(host, inputs.strUrl, part, check, shared,
                   MonitorDownload(host, *shared.pScheduler, part, check, nDownloadId),
                   nDownloadId);
    return 1;
}

} // namespace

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
