#pragma once
// The state a download's workers share with its controller.
#include "platform/core/CCriticalSection.h"
#include "platform/core/CSingleLock.h"
#include "platform/core/CString.h"

#include <atomic>

// Bytes written so far; changed only under g_csFile, read by the controller without it.
extern std::atomic<ULONGLONG> g_nDownloaded;
// True until a worker fails; workers only ever set it false.
extern std::atomic<BOOL> g_bSuccess;
// Serialises every write of the download's file with the total's update, and its publishing.
extern CCriticalSection g_csFile;

// Starts a new download's shared state: a new id, a total of 0 and success true.
// Returns the new id.
UINT BeginDownloadState();
// Counts the bytes a continued download's part file had before it began; call before its
// workers start.
void CountBytesKept(ULONGLONG nBytes);
// Tells download nDownloadId's workers to stop, as a failure does but without a reason of its
// own: each writes what it has gathered, then ends.
void AbandonDownloadState(UINT nDownloadId);
// Ends download nDownloadId before it is whole: from here on none of its workers writes to
// its file or counts, so what the file holds can be recorded as final.
void EndDownloadState(UINT nDownloadId);
// Records a worker's failure, unless the worker belongs to an earlier download. The first
// failure's reason is kept: the failures that follow are mostly the requests it called off.
void ReportSegmentFailure(UINT nDownloadId, const CString& strReason);
// Records that the server has another version of download nDownloadId's file now: what was
// written of it cannot be continued.
void ReportFileReplaced(UINT nDownloadId);
// True once a worker of the current download has found the file replaced.
bool WasFileReplaced();
// Why the current download failed (the first failure's reason); empty while none has.
CString DownloadFailureReason();
// True once download nDownloadId has failed or a later download has begun: its requests
// are no longer wanted. Read without g_csFile, so it may lag a change by a moment; the
// write of a worker is still judged under the lock (CCurrentDownloadLock).
bool IsDownloadAbandoned(UINT nDownloadId);

// Holds g_csFile for a worker of download nDownloadId for the object's life. A worker left
// over from an earlier, failed download is not current: it must neither write nor count,
// so it cannot corrupt or complete the download that runs now. The answer holds as long as
// the lock does, since a new download begins only under g_csFile.
class CCurrentDownloadLock {
  public:
    explicit CCurrentDownloadLock(UINT nDownloadId);
    bool IsCurrentDownload() const { return m_bCurrent; }

  private:
    CSingleLock m_lock;
    bool m_bCurrent = false;
};
