#pragma once
// The download controller: probes the size and the file's version, creates the download's
// file beside the target, starts one worker per range, turns their progress into the host's
// progress text until the end, and gives the whole file the target's name.
#include "platform/core/WinTypes.h"

// pParam is the CDownloadHost that started the download. The controller names it as the
// thread begins; from then on a host that detaches is never touched again, even when another
// is built at its address (only one built there before the thread begins could be taken for
// it). Returns 1 when the monitoring ran to its end (every byte arrived, or the error was
// reported), 0 when it stopped before starting any worker; a download whose address names no
// file ("", "." or ".." as its last part), or whose file cannot be created and reserved at its
// size in the target's folder, reports the error too. A file of the target's name is replaced
// only by a whole download. Always gives the host's controls back, unless the host detached.
// Never throws.
UINT ControlThreadProc(LPVOID pParam);
