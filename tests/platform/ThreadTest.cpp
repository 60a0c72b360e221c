// Threads started through the class-library layer.
#include "platform/core/Thread.h"
#include "platform/core/Sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Not derived from std::exception, as a library's own error type may not be.
struct ForeignError {};

UINT ThrowForeignError(LPVOID) {
    throw ForeignError{};
}

// An exception that escaped a thread would end the whole process here.
TEST(AfxBeginThread, ThreadThatThrowsEndsAloneAndIsCounted) {
    ASSERT_NE(AfxBeginThread(ThrowForeignError, nullptr), nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (AfxRunningThreadCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        Sleep(1);
    }
    EXPECT_EQ(AfxRunningThreadCount(), 0);
}

} // namespace
