// A worker of a failed download may still be running when the user starts the next one.
// Its late answer must not land in the new download's file or count towards its total.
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

} // namespace
