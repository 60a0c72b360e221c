#pragma once
// The segment worker: fetches one byte range and writes it at its place in the target file.
#include "platform/core/WinTypes.h"

// pParam is a heap SegmentParam, owned and freed by this worker. Returns 1 when the range
// was written and counted in g_nDownloaded; 0, with g_bSuccess set false, on any failure.
// Never throws.
UINT SegmentThreadProc(LPVOID pParam);
