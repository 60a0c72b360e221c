#pragma once
// Worker threads in the class library's manner: started detached, never joined.
#include "platform/core/WinTypes.h"

using AFX_THREADPROC = UINT (*)(LPVOID);

constexpr int THREAD_PRIORITY_NORMAL = 0;

// The handle AfxBeginThread hands back; it belongs to the running thread and is
// freed when the thread ends, so callers may only test it against null.
class CWinThread {};

// Starts pfnThreadProc(pParam) on a new detached thread. Returns null when the
// thread could not be started. Priority, stack size and flags are accepted as the
// defaults only.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);

// Number of threads started by AfxBeginThread that have not yet returned; lets
// tests and the benchmark wait until a download's workers have all ended.
int AfxRunningThreadCount();
