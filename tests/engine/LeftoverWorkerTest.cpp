// A worker of a failed download may still be running when the user starts the next one.
// Its late answer must not land in the new download's file or count towards its total, and
// its late failure must not fail the new download.
#include "engine/ControlThread.h"
#include "platform/core/Thread.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/TestHttpServer.h"

#include <chrono>
#include <string>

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

    failing
        .ReleaseHeld(); // were the first download's second worker still there, it got its bytes now
    WaitForEngineThreads();
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newContent));
}

// A failed download lets go of its other ranges at once: their connections are closed and
// their workers return while the server still has most of the range to send.
TEST_F(DownloadFixture, FailedDownloadStopsItsFlowingConnections) {
    const std::size_t nSize = 16 * 1024 * 1024;
    TestHttpServer server(std::string(nSize, 'x'), Mode::FailFirstPaceLater);
    server.SetRangeFailureStatus("404 Not Found"); // no retry mends it: the download fails at once

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 2);

    ExpectOneErrorMessage(outcome);
    // The server finds the connection closed at its next piece of the range.
    EXPECT_TRUE(server.WaitForCutAnswers(1, kEngineWaitLimit)) << "the range was taken whole";
    EXPECT_LT(server.PacedBytesSent(), nSize / 2);
}

TEST_F(DownloadFixture, FailedDownloadStopsItsSilentConnections) {
    TestHttpServer server(MakeContent(20'000), Mode::FailFirstHoldLater);
    TestHost host(server.Url(), Folder(), 2);
    RunUntilControlsBack(host);

    // Nothing arrives on the held range; left alone, its worker would wait for the stall limit
    // (30 s), far past this bound.
    const bool bReturned = ::WaitForEngineThreads(kEngineWaitLimit);
    server.ReleaseHeld();
    const DownloadOutcome outcome = Finish(host);

    EXPECT_TRUE(bReturned) << "the held range's worker waited for its answer";
    ExpectOneErrorMessage(outcome);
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
