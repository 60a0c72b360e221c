#pragma once
// The download controller: probes the size and the file's version, creates the target file,
// starts one worker per range and turns their progress into the host's progress text until
// the end.
#include "platform/core/WinHttpRequest.h"

// pParam is the CDownloadHost that started the download. The controller names it as the
// thread begins; from then on a host that detaches is never touched again, even when another
// is built at its address (only one built there before the thread begins could be taken for
// it). Returns 1 when the monitoring ran to its end (every byte arrived, or the error was
// reported), 0 when it stopped before starting any worker; a download whose address names no
// file ("", "." or ".." as its last part), that cannot fit in memory, or whose target file
// cannot be created at its size, reports the error too. Always gives the host's controls back,
// unless the host detached. Never throws.
UINT ControlThreadProc(LPVOID pParam);

// The remote file's size from a HEAD request, or -1 when the request fails, the status is
// not 2xx, or "Content-Length" is missing, not a decimal number, or 2^31 or more.
LONG GetHttpFileSize(IWinHttpRequestPtr pHttpReq, CString strUrl);
