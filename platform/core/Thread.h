#pragma once
// Worker threads in the class library's manner: started detached, never joined.
#include "platform/core/WinTypes.h"

#include <chrono>
#include <exception>
#include <functional>

using AFX_THREADPROC = UINT (*)(LPVOID);

constexpr int THREAD_PRIORITY_NORMAL = 0;

// The handle AfxBeginThread hands back; it belongs to the running thread and is
// freed when the thread ends, so callers may only test it against null.
class CWinThread {};

// Starts pfnThreadProc(pParam) on a new detached thread. Returns null, letting no
// exception out, when the thread could not be started for any reason (no memory for its
// state, no thread left to the process, ...). Priority, stack size and flags are accepted
// as the defaults only.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);

// Number of threads started by AfxBeginThread that have not yet returned; lets
// tests and the benchmark wait until a download's workers have all ended.
int AfxRunningThreadCount();

// Waits until AfxRunningThreadCount() is at most nAtMost, calling onPass (when given) on
// every look, such as to handle a window's events meanwhile. False when limit passes
// first; milliseconds::max() waits as long as it takes.
bool WaitForRunningThreads(int nAtMost, std::chrono::milliseconds limit,
                           const std::function<void()>& onPass = nullptr);

// Makes the next AfxBeginThread throw failure where it creates the thread, as an allocation
// or the system may; null lifts it.
void FailNextThreadStartForTests(std::exception_ptr failure);
