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
