#include "platform/core/Thread.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {
std::atomic<int> g_runningThreads{0};

// What the next thread start throws, set by tests; null for none.
std::mutex g_startFailureMutex;
std::exception_ptr g_nextStartFailure;

void ThrowStartFailureForTests() {
    std::exception_ptr failure;
    {
        const std::lock_guard lock(g_startFailureMutex);
        failure = std::exchange(g_nextStartFailure, nullptr);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}
} // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int, UINT, DWORD, void*) {
    ++g_runningThreads;
    // Anything that stops the thread from starting, out of memory included, is reported by
    // the result; the caller still owns pParam then.
    try {
        ThrowStartFailureForTests();
        auto thread = std::make_unique<CWinThread>();
        CWinThread* handle = thread.get();
        std::thread([pfnThreadProc, pParam, owned = std::move(thread)]() mutable {
            try {
                pfnThreadProc(pParam);
            } catch (...) { // an escaping exception would end the whole process
            }
            owned.reset();
            --g_runningThreads;
        }).detach();
        return handle;
    } catch (...) {
        --g_runningThreads;
        return nullptr;
    }
}

int AfxRunningThreadCount() {
    return g_runningThreads.load();
}

bool WaitForRunningThreads(int nAtMost, std::chrono::milliseconds limit,
                           const std::function<void()>& onPass) {
    const auto start = std::chrono::steady_clock::now();
    while (AfxRunningThreadCount() > nAtMost) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (waited > limit) {
            return false;
        }
        if (onPass) {
            onPass();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void FailNextThreadStartForTests(std::exception_ptr failure) {
    const std::lock_guard lock(g_startFailureMutex);
    g_nextStartFailure = std::move(failure);
}
