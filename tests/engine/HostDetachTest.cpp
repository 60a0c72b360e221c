// A host that goes away during a download is never touched again, not even through a new
// host built at its address, and going away does not wait for the user to dismiss the
// controller's message box.
#include "engine/ControlThread.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Thread.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/TestHttpServer.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

namespace {

using Mode = TestHttpServer::Mode;

TEST_F(DownloadFixture, DetachedHostIsNotTouchedAgain) {
    TestHttpServer server(MakeContent(30'000), Mode::HoldRanges);
    TestHost host(server.Url(), Folder(), 3);
    ASSERT_NE(AfxBeginThread(ControlThreadProc, &host), nullptr);
    const bool bAllAsked = server.WaitForRequests(1 + 3, kEngineWaitLimit);
    host.Detach();
    const std::string progressAtDetach = host.Progress();
    server.ReleaseHeld();
    WaitForEngineThreads();

    ASSERT_TRUE(bAllAsked);
    EXPECT_TRUE(host.EnableCalls().empty());
    EXPECT_EQ(host.Progress(), progressAtDetach);
}

// The dialog of a second run may well be built where the first one was.
TEST_F(DownloadFixture, HostBuiltWhereADestroyedOneWasIsLeftAlone) {
    TestHttpServer server(MakeContent(30'000), Mode::HoldRanges);
    std::optional<TestHost> host(std::in_place, server.Url(), Folder(), 3);
    CDownloadHost* const pAddress = &*host;
    ASSERT_NE(AfxBeginThread(ControlThreadProc, pAddress), nullptr);
    const bool bAllAsked = server.WaitForRequests(1 + 3, kEngineWaitLimit);
    host.reset();
    host.emplace(server.Url(), Folder(), 3);
    ASSERT_EQ(&*host, pAddress);
    server.ReleaseHeld();
    WaitForEngineThreads();

    ASSERT_TRUE(bAllAsked);
    EXPECT_TRUE(host->EnableCalls().empty());
    EXPECT_EQ(host->Progress(), "");
}

TEST_F(DownloadFixture, DetachDoesNotWaitForTheMessageBox) {
    TestHttpServer server(MakeContent(1000), Mode::FailRanges);
    TestHost host(server.Url(), Folder(), 2);
    std::promise<void> detachedInTime;
    SetMessageBoxPresenter([&](const CString&, const CString&, UINT) {
        auto detach = std::async(std::launch::async, [&] { host.Detach(); });
        if (detach.wait_for(kEngineWaitLimit) != std::future_status::ready) {
            // The future's end would wait for the stuck detach for ever.
            std::fprintf(stderr, "Detach waited for the message box\n");
            std::abort();
        }
        detachedInTime.set_value();
        return IDOK;
    });

    ControlThreadProc(&host);
    WaitForEngineThreads();

    EXPECT_EQ(detachedInTime.get_future().wait_for(std::chrono::seconds(0)),
              std::future_status::ready)
        << "the controller showed no error message";
    EXPECT_TRUE(host.EnableCalls().empty());
}

} // namespace
