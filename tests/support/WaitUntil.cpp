/*
 * Polls the condition on the calling thread, sleeping between checks, against a deadline on the
 * steady clock, which wall-clock changes don't move.
 */
#include "tests/support/WaitUntil.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // Reached only after a failed check, so even a zero limit tests the condition once.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}
