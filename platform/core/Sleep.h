#pragma once
#include "platform/core/WinTypes.h"

#include <chrono>
#include <thread>

// Suspends the calling thread for the given number of milliseconds.
inline void Sleep(DWORD dwMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
