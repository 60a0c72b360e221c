#pragma once
// The segment worker: starts with its planned piece, then asks the scheduler for more work
// (a piece handed back, the back half of a slow one, the end game) until nothing is left,
// writing each answer's bytes at their place in the download's file as they arrive.
#include "platform/core/WinTypes.h"

// pParam is a heap SegmentParam, owned and freed by this worker. Returns 1 when the worker
// ran out of work without a failure; 0, with the failure reported (ReportSegmentFailure,
// which clears g_bSuccess), when it could not fetch or write its work. Its end brings the
// download's RunningWorkers down. Never throws.
UINT SegmentThreadProc(LPVOID pParam);
