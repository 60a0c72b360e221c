#pragma once
// The state a download's workers share with its controller.
#include "platform/core/CCriticalSection.h"

#include <atomic>

// Bytes written so far; changed only under g_csFile, read by the controller without it.
extern std::atomic<UINT> g_nDownloaded;
// True until a worker fails; workers only ever set it false.
extern std::atomic<BOOL> g_bSuccess;
// Serialises every open, seek, write and close of the target file with the total's update.
extern CCriticalSection g_csFile;
// Numbers the downloads; changed only under g_csFile. A worker left over from an earlier,
// failed download sees a different number and neither writes nor counts, so it cannot
// corrupt or complete the download that runs now.
extern UINT g_nDownloadId;

// Starts a new download's shared state: a new id, a total of 0 and success true.
// Returns the new id.
UINT BeginDownloadState();
// Records a worker's failure, unless the worker belongs to an earlier download.
void ReportSegmentFailure(UINT nDownloadId);
