// A worker of a failed download may still be running when the user starts the next one.
// Its late answer must not land in the new download's file or count towards its total, and
// its late failure must not fail the new download.
#include "engine/ControlThread.h"
#include "platform/core/Thread.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/TestHttpServer.h"

namespace {

using Mode = TestHttpServer::Mode;

// Starts a download the way the dialog does and waits until the controls come back,
// without waiting for workers that may still run.
void RunUntilControlsBack(TestHost& host) {
    ASSERT_NE(AfxBeginThread(ControlThreadProc, &host), nullptr);
    ASSERT_TRUE(host.WaitForEnableCall(kEngineWaitLimit));
}

TEST_F(DownloadFixture, LeftoverWorkerOfAFailedDownloadDoesNotTouchTheNextOne) {
    const std::size_t nSize = 20'000;
    const std::string oldContent(nSize, 'A');
    const std::string newContent = MakeContent(nSize);
    TestHttpServer failing(oldContent, Mode::FailFirstHoldLater);
    TestHttpServer healthy(newContent);

    TestHost first(failing.Url(), Folder(), 2);
    RunUntilControlsBack(first);
    ASSERT_TRUE(failing.WaitForRequests(1 + 2, kEngineWaitLimit));

    TestHost second(healthy.Url(), Folder(), 2);
    RunUntilControlsBack(second);
    EXPECT_EQ(second.Progress(), "下载进度: 100%");
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newContent));

    failing.ReleaseHeld(); // the first download's second worker now gets its bytes
    WaitForEngineThreads();
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newContent));
}

TEST_F(DownloadFixture, LeftoverWorkerThatFailsLateLeavesTheNextDownloadAlone) {
    constexpr UINT kThreads = 2;
    const std::string newContent = MakeContent(20'000);
    TestHttpServer failing(MakeContent(20'000), Mode::FailHeldRanges);
    TestHttpServer healthy(newContent, Mode::HoldRanges);

    TestHost first(failing.Url(), Folder(), kThreads);
    RunUntilControlsBack(first);
    ASSERT_TRUE(failing.WaitForRequests(1 + kThreads, std::chrono::seconds(30)));
    ForgetMessages(); // the first download's own error message

    TestHost second(healthy.Url(), Folder(), kThreads);
    ASSERT_NE(AfxBeginThread(ControlThreadProc, &second), nullptr);
    ASSERT_TRUE(healthy.WaitForRequests(1 + kThreads, std::chrono::seconds(30)));
    // The first download's held worker now fails, while the second download's are held.
    failing.ReleaseHeld();
    EXPECT_TRUE(::WaitForEngineThreads(std::chrono::seconds(30), static_cast<int>(1 + kThreads)));
    healthy.ReleaseHeld();

    const DownloadOutcome outcome = Finish(second);
    EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front().text;
    EXPECT_EQ(outcome.progress, "下载进度: 100%");
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newContent));
}

} // namespace
