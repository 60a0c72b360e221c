// Threads started through the class-library layer.
#include "platform/core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Not derived from std::exception, as a library's own error type may not be.
struct ForeignError {};

UINT ThrowForeignError(LPVOID) {
    throw ForeignError{};
}

UINT CountRun(LPVOID pParam) {
    ++*static_cast<std::atomic<int>*>(pParam);
    return 1;
}

// An exception that escaped a thread would end the whole process here.
TEST(AfxBeginThread, ThreadThatThrowsEndsAloneAndIsCounted) {
    ASSERT_NE(AfxBeginThread(ThrowForeignError, nullptr), nullptr);
    EXPECT_TRUE(WaitForRunningThreads(0, std::chrono::seconds(10)));
    EXPECT_EQ(AfxRunningThreadCount(), 0);
}

struct StartFailureCase {
    const char* name;
    std::exception_ptr failure;
};

class StartFailures : public ::testing::TestWithParam<StartFailureCase> {
  protected:
    ~StartFailures() override { FailNextThreadStartForTests(nullptr); }
};

// Whatever stops a thread from starting is reported by a null result, never thrown at the
// caller, and leaves the count of running threads as it was.
TEST_P(StartFailures, AreReportedByANullResult) {
    std::atomic<int> nRuns{0};
    FailNextThreadStartForTests(GetParam().failure);
    CWinThread* pThread = nullptr;
    EXPECT_NO_THROW(pThread = AfxBeginThread(CountRun, &nRuns));
    EXPECT_EQ(pThread, nullptr);
    EXPECT_EQ(AfxRunningThreadCount(), 0);

    // The failure was one start's: the next one runs.
    ASSERT_NE(AfxBeginThread(CountRun, &nRuns), nullptr);
    EXPECT_TRUE(WaitForRunningThreads(0, std::chrono::seconds(10)));
    EXPECT_EQ(nRuns, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailures,
    ::testing::Values(StartFailureCase{"OutOfMemory", std::make_exception_ptr(std::bad_alloc())},
                      StartFailureCase{
                          "NoThreadLeft",
                          std::make_exception_ptr(std::system_error(
                              std::make_error_code(std::errc::resource_unavailable_try_again)))},
                      StartFailureCase{"ForeignError", std::make_exception_ptr(ForeignError{})}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(WaitForRunningThreads, GivesUpAtTheLimitWhileAThreadRuns) {
    std::atomic<bool> bRelease{false};
    const auto wait = [](LPVOID pParam) -> UINT {
        while (!static_cast<std::atomic<bool>*>(pParam)->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 1;
    };
    ASSERT_NE(AfxBeginThread(wait, &bRelease), nullptr);
    int nPasses = 0;
    EXPECT_FALSE(WaitForRunningThreads(0, std::chrono::milliseconds(50), [&] { ++nPasses; }));
    EXPECT_GT(nPasses, 0);
    EXPECT_TRUE(WaitForRunningThreads(1, std::chrono::milliseconds(0)));
    bRelease = true;
    EXPECT_TRUE(WaitForRunningThreads(0, std::chrono::milliseconds::max()));
}

} // namespace
