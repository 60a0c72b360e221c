/*
 * Runs a second thread that waits on a condition variable until the destructor sets the done flag,
 * and aborts the process if the limit passes first.
 */
#include "tests/support/Watchdog.h"

#include <cstdio>
#include <cstdlib>

Watchdog::Watchdog(std::chrono::milliseconds limit, std::string what)
    : m_what(std::move(what)), m_thread(&Watchdog::Watch, this, limit) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(m_mutex);
        m_bDone = true;
    }
    m_done.notify_all();
    m_thread.join();
}

void Watchdog::Watch(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The predicate covers a flag set before this wait began, when the notification would be
    // missed, and ignores spurious wakeups.
    if (!m_done.wait_for(lock, limit, [this] { return m_bDone; })) {
        std::fprintf(stderr, "%s did not finish within %lld ms; stopping the tests\n",
                     m_what.c_str(), static_cast<long long>(limit.count()));
        std::abort();
    }
}
