// Downloads that must fail, and how: one error message (or none, where the target cannot
// be created), the controls back, no hang, and no file touched before the size is known.
#include "engine/ControlThread.h"
#include "platform/core/Thread.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestHttpServer.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Mode = TestHttpServer::Mode;

std::size_t GetCount(const TestHttpServer& server) {
    std::size_t nGets = 0;
    for (const TestHttpServer::Request& request : server.Requests()) {
        nGets += request.method == "GET" ? 1U : 0U;
    }
    return nGets;
}

struct ProbeCase {
    const char* name;
    Mode mode;
    const char* headLength; // Content-Length sent on HEAD, null for the real size
};

class FailedProbe : public DownloadFixture, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(FailedProbe, ReportsTheErrorAndLeavesTheTargetAlone) {
    const ProbeCase& c = GetParam();
    TestHttpServer server(MakeContent(100), c.mode);
    if (c.headLength != nullptr) {
        server.SetHeadContentLength(c.headLength);
    }
    WriteFileBytes(PathIn("file.bin"), "keep me");

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 3);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(outcome.nResult, 0u);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "keep me");
    EXPECT_EQ(GetCount(server), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, FailedProbe,
    ::testing::Values(ProbeCase{"RefusedHead", Mode::RefuseHead, nullptr},
                      ProbeCase{"NoLength", Mode::HeadWithoutLength, nullptr},
                      ProbeCase{"NotANumber", Mode::Normal, "many"},
                      ProbeCase{"Negative", Mode::Normal, "-5"},
                      ProbeCase{"TrailingJunk", Mode::Normal, "100abc"},
                      ProbeCase{"TwoToThe31", Mode::Normal, "2147483648"},
                      ProbeCase{"WrapsTo10In32Bits", Mode::Normal, "4294967306"},
                      ProbeCase{"Huge", Mode::Normal, "99999999999999999999999"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DownloadFixture, UnreachableServerReportsTheError) {
    std::string url;
    {
        TestHttpServer gone("");
        url = gone.Url();
    } // nothing listens on its port any more
    WriteFileBytes(PathIn("file.bin"), "keep me");

    const DownloadOutcome outcome = Download(url, Folder(), 2);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "keep me");
}

struct WorkerFailureCase {
    const char* name;
    Mode mode;
    UINT nThreads;
};

class FailingWorkers : public DownloadFixture,
                       public ::testing::WithParamInterface<WorkerFailureCase> {};

TEST_P(FailingWorkers, EndWithExactlyOneErrorMessage) {
    const WorkerFailureCase& c = GetParam();
    const std::string content = MakeContent(50'000);
    TestHttpServer server(content, c.mode);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), c.nThreads);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(outcome.nResult, 1u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(PathIn("file.bin"))).size(), 50'000);
    EXPECT_EQ(GetCount(server), c.nThreads);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FailingWorkers,
    ::testing::Values(WorkerFailureCase{"AllRangesFail", Mode::FailRanges, 10},
                      WorkerFailureCase{"LaterRangesFail", Mode::FailLaterRanges, 4},
                      WorkerFailureCase{"RangesIgnored", Mode::IgnoreRanges, 3},
                      WorkerFailureCase{"ShortBody", Mode::ShortBody, 3},
                      WorkerFailureCase{"WrongRange", Mode::WrongRange, 3},
                      WorkerFailureCase{"ResetMidBody", Mode::ResetMidBody, 3}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DownloadFixture, StalledServerFailsAfterTheStallLimit) {
    const ScopedStallLimit limit(std::chrono::seconds(1));
    TestHttpServer server(MakeContent(40'000), Mode::StallMidBody);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 2);

    ExpectOneErrorMessage(outcome);
}

TEST_F(DownloadFixture, MissingFolderEndsWithoutMessageOrRequest) {
    TestHttpServer server(MakeContent(100));

    const DownloadOutcome outcome = Download(server.Url(), PathIn("missing"), 3);

    EXPECT_EQ(outcome.nResult, 0u);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(outcome.enableCalls, std::vector<BOOL>{TRUE});
    EXPECT_EQ(GetCount(server), 0u);
}

TEST_F(DownloadFixture, UrlEndingInSlashEndsWithoutMessageOrRequest) {
    TestHttpServer server(MakeContent(100));

    const DownloadOutcome outcome = Download(server.Url("/dir/"), Folder(), 3);

    EXPECT_EQ(outcome.nResult, 0u);
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(outcome.enableCalls, std::vector<BOOL>{TRUE});
    EXPECT_EQ(GetCount(server), 0u);
}

// What happens to the target file while every worker waits for its answer.
enum class TargetChange { Deleted, DiskFull, Unseekable };

class ChangedTarget : public DownloadFixture, public ::testing::WithParamInterface<TargetChange> {
  protected:
    ~ChangedTarget() override {
        if (m_readerFd >= 0) {
            ::close(m_readerFd);
        }
    }

    void Change(const std::string& path) {
        ASSERT_EQ(::unlink(path.c_str()), 0);
        switch (GetParam()) {
        case TargetChange::Deleted:
            break;
        case TargetChange::DiskFull: // every write fails with ENOSPC
            ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
            break;
        case TargetChange::Unseekable: // a pipe: every seek fails with ESPIPE
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            m_readerFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(m_readerFd, 0);
            break;
        }
    }

  private:
    int m_readerFd = -1;
};

TEST_P(ChangedTarget, FailsEveryWorkerAndGivesTheLockBack) {
    constexpr UINT kThreads = 3;
    TestHttpServer server(MakeContent(30'000), Mode::HoldRanges);
    TestHost host(server.Url(), Folder(), kThreads);
    ASSERT_NE(AfxBeginThread(ControlThreadProc, &host), nullptr);
    const bool bAllAsked = server.WaitForRequests(1 + kThreads, kEngineWaitLimit);
    if (bAllAsked) {
        Change(PathIn("file.bin"));
    }
    server.ReleaseHeld();

    const DownloadOutcome outcome = Finish(host);

    ASSERT_TRUE(bAllAsked);
    // Each worker took and gave back the lock in turn, or the threads would not all have ended.
    ExpectOneErrorMessage(outcome);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedTarget,
                         ::testing::Values(TargetChange::Deleted, TargetChange::DiskFull,
                                           TargetChange::Unseekable));

} // namespace
