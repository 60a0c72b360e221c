/*
 * Keeps a count under a mutex and wakes waiters on each Done; Add must precede its Done, or the
 * unsigned count wraps.
 */
#include "engine/RunningWorkers.h"

void RunningWorkers::Add() {
    const std::lock_guard lock(m_mutex);
    ++m_nRunning;
}

void RunningWorkers::Done() {
    {
        const std::lock_guard lock(m_mutex);
        --m_nRunning;
    }
    m_changed.notify_all();
}

bool RunningWorkers::WaitUntilNone(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_nRunning == 0; });
}
