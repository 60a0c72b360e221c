#include "platform/core/Thread.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace {
std::atomic<int> g_runningThreads{0};
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int, UINT, DWORD, void*) {
    auto thread = std::make_unique<CWinThread>();
    CWinThread* handle = thread.get();
    ++g_runningThreads;
    try {
        std::thread([pfnThreadProc, pParam, owned = std::move(thread)]() mutable {
            try {
                pfnThreadProc(pParam);
            } catch (...) { // an escaping exception would end the whole process
            }
            owned.reset();
            --g_runningThreads;
        }).detach();
    } catch (const std::system_error&) {
        --g_runningThreads;
        return nullptr;
    }
    return handle;
}

int AfxRunningThreadCount() {
    return g_runningThreads.load();
}
