/*
 * Keeps the limit as an atomic millisecond count, so one thread can set it while others read.
 */
#include "platform/core/HttpStallLimit.h"

#include <atomic>

namespace {
std::atomic<std::chrono::milliseconds::rep> g_stallLimitMs{30'000};
}

std::chrono::milliseconds HttpStallLimit() {
    return std::chrono::milliseconds(g_stallLimitMs.load());
}

void SetHttpStallLimitForTests(std::chrono::milliseconds limit) {
    g_stallLimitMs.store(limit.count());
}
