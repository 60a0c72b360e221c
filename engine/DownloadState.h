#pragma once
// The state a download's workers share with its controller, and the locks that guard it.
//
// Lock             Guards
// g_csFile         the download's file (every write, its length, its record, its name) and
//                  g_nDownloaded; a download's end (EndDownload), so that no write of it is
//                  under way once it has ended
// the phase lock   the download's id, its phase and its failure's reason (DownloadState.cpp);
//                  taken inside g_csFile where both are held
// RangeScheduler   its own pieces and the bytes written (one mutex in the object)
// the host's locks what the controller reads and writes of its host (DownloadHost.h)
//
// g_nDownloaded and g_bSuccess are atomics, read without a lock: the controller polls them.
#include "platform/core/CCriticalSection.h"
#include "platform/core/CSingleLock.h"
#include "platform/core/CString.h"

#include <atomic>

// Bytes of the file written so far, kept ones included: the scheduler's count of what is
// written, stored here under g_csFile as each write returns.
extern std::atomic<ULONGLONG> g_nDownloaded;
// True while the download has not failed: false in the phases Failed and OtherVersion.
extern std::atomic<BOOL> g_bSuccess;
// Serialises every write of the download's file with the update of g_nDownloaded.
extern CCriticalSection g_csFile;

// Where a download stands. Each download begins Running; it leaves Running once, and only
// OtherVersion follows another phase.
enum class DownloadPhase {
    Running,      // its workers fetch and write
    Stopping,     // its host has gone: the workers write what they have gathered, then end
    Failed,       // a worker failed (the first failure's reason is kept)
    OtherVersion, // the server has another version of the file now: nothing written of it can
                  // be continued
};

// Starts a new download: a new id, Running, and a total of 0. Returns the id.
UINT BeginDownload();
// Download nDownloadId's phase; Stopping once a later download has begun or it has ended.
DownloadPhase PhaseOf(UINT nDownloadId);
// Why download nDownloadId failed (the first failure's reason); empty while none has.
CString FailureReasonOf(UINT nDownloadId);
// Stops download nDownloadId without a failure of its own, as a closed window does.
void StopDownload(UINT nDownloadId);
// Records a worker's failure of download nDownloadId; the first failure's reason is kept, as
// the failures that follow are mostly the requests it called off. A failure that found
// another version of the file (bOtherVersion) makes the phase OtherVersion whatever it was.
void ReportSegmentFailure(UINT nDownloadId, const CString& strReason, bool bOtherVersion = false);
// True once download nDownloadId has left Running, or a later download has begun: its
// requests are no longer wanted.
bool IsDownloadAbandoned(UINT nDownloadId);
// Ends download nDownloadId: none of its workers writes to its file or counts from here on,
// so what the file holds can be recorded as final. Waits for a write under way.
void EndDownload(UINT nDownloadId);

// Holds g_csFile for a worker of download nDownloadId for the object's life. A worker left
// over from a download that has ended is not current: it must neither write nor count, so it
// cannot corrupt or complete the download that runs now. The answer holds as long as the
// lock does, since a download begins and ends only under g_csFile.
class CCurrentDownloadLock {
  public:
    explicit CCurrentDownloadLock(UINT nDownloadId);
    bool IsCurrentDownload() const { return m_bCurrent; }

  private:
    CSingleLock m_lock;
    bool m_bCurrent = false;
};
