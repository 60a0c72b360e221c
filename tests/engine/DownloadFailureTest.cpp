// Downloads that must fail, and how: one error message, the controls back, no hang, no
// file touched before the size is known and found to fit in memory, and no answer taken
// beyond the range asked for.
#include "engine/ControlThread.h"
#include "platform/core/CFile.h"
#include "platform/core/Thread.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestHttpServer.h"

#include <QFileInfo>

#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Mode = TestHttpServer::Mode;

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
    EXPECT_EQ(server.GetCount(), 0u);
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
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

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
    // Every worker under way before the first failure: a failed download calls its requests
    // off, so one started later might never ask.
    server.SetGetsToGather(c.nThreads);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), c.nThreads);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(outcome.nResult, 1u);
    EXPECT_EQ(QFileInfo(QString::fromStdString(PathIn("file.bin"))).size(), 50'000);
    EXPECT_EQ(server.GetCount(), c.nThreads);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FailingWorkers,
    ::testing::Values(WorkerFailureCase{"AllRangesFail", Mode::FailRanges, 10},
                      WorkerFailureCase{"LaterRangesFail", Mode::FailLaterRanges, 4},
                      // The whole file is taken only when the whole file was asked for.
                      WorkerFailureCase{"RangesIgnored", Mode::IgnoreRanges, 3},
                      WorkerFailureCase{"RangesIgnoredTwoConnections", Mode::IgnoreRanges, 2},
                      WorkerFailureCase{"ShortBody", Mode::ShortBody, 3},
                      // Only the body's length after Send shows this one short.
                      WorkerFailureCase{"ShortBodyWithoutLength", Mode::ShortBodyNoLength, 3},
                      WorkerFailureCase{"WrongRange", Mode::WrongRange, 3},
                      WorkerFailureCase{"ResetMidBody", Mode::ResetMidBody, 3},
                      WorkerFailureCase{"OkStatusWithTheRange", Mode::OkWithRange, 3},
                      WorkerFailureCase{"LengthBeyondTheRange", Mode::HugeLengthRange, 3}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(DownloadFixture, StalledServerFailsAfterTheStallLimit) {
    const ScopedStallLimit limit(std::chrono::seconds(1));
    auto server = std::make_unique<TestHttpServer>(MakeContent(40'000), Mode::StallMidBody);
    TestHost host(server->Url(), Folder(), 2);
    ASSERT_TRUE(Start(host));

    const bool bEnded = host.WaitForEnableCall(kEngineWaitLimit);
    if (!bEnded) {
        server.reset(); // its connections close, so the workers and the controller end
    }
    const DownloadOutcome outcome = Finish(host);

    EXPECT_TRUE(bEnded) << "the stall limit did not end the download";
    ExpectOneErrorMessage(outcome);
}

struct OverflowCase {
    const char* name;
    Mode mode;
    std::size_t nSize;
};

class AnswerBeyondTheRange : public DownloadFixture,
                             public ::testing::WithParamInterface<OverflowCase> {};

// The client stops reading once the answer is known to be wrong, so the server cannot send
// all it meant to: its answers end cut short rather than swallowed whole into memory.
TEST_P(AnswerBeyondTheRange, IsCutShortAndReported) {
    constexpr UINT kThreads = 2;
    const ScopedStallLimit limit(std::chrono::seconds(2));
    const OverflowCase& c = GetParam();
    TestHttpServer server(MakeContent(c.nSize), c.mode);
    server.SetGetsToGather(kThreads); // both answers begin before either is found wrong

    const DownloadOutcome outcome = Download(server.Url(), Folder(), kThreads);

    ExpectOneErrorMessage(outcome);
    EXPECT_TRUE(server.WaitForCutAnswers(kThreads, std::chrono::seconds(5)))
        << server.CutAnswers() << " of " << kThreads << " answers cut short";
}

INSTANTIATE_TEST_SUITE_P(
    Servers, AnswerBeyondTheRange,
    ::testing::Values(OverflowCase{"RangesIgnored", Mode::IgnoreRanges, 32 * 1024 * 1024},
                      OverflowCase{"EndlessBody", Mode::EndlessRange, 100'000}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct TargetCase {
    const char* name;
    const char* urlPath;
    const char* folder; // inside the test's folder; "plain" is a file there
};

class UncreatableTarget : public DownloadFixture,
                          public ::testing::WithParamInterface<TargetCase> {};

TEST_P(UncreatableTarget, ReportsTheErrorWithoutARangeRequest) {
    const TargetCase& c = GetParam();
    TestHttpServer server(MakeContent(100));
    WriteFileBytes(PathIn("plain"), "a file, not a folder");

    const DownloadOutcome outcome = Download(server.Url(c.urlPath), PathIn(c.folder), 3);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(outcome.nResult, 0u);
    EXPECT_EQ(server.GetCount(), 0u);
    EXPECT_EQ(ReadFileBytes(PathIn("plain")), "a file, not a folder");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UncreatableTarget,
    ::testing::Values(TargetCase{"FolderMissing", "/file.bin", "missing"},
                      TargetCase{"FolderIsAFile", "/file.bin", "plain"},
                      TargetCase{
                          "NameTooLong",
                          "/nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                          "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                          "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                          "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
                          ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct NamelessCase {
    const char* name;
    const char* urlPath;
};

class NamelessAddress : public DownloadFixture,
                        public ::testing::WithParamInterface<NamelessCase> {};

// An address whose last part names the folder itself or its parent, as typed or once its
// escapes would be decoded, or holds nothing but dots: the error before anything is asked
// for or written.
TEST_P(NamelessAddress, ReportsTheErrorBeforeAnyRequest) {
    TestHttpServer server(MakeContent(100));
    WriteFileBytes(PathIn("plain"), "keep me");

    const DownloadOutcome outcome = Download(server.Url(GetParam().urlPath), Folder(), 3);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(outcome.nResult, 0u);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(ReadFileBytes(PathIn("plain")), "keep me");
}

INSTANTIATE_TEST_SUITE_P(Names, NamelessAddress,
                         ::testing::Values(NamelessCase{"EndsInSlash", "/dir/"},
                                           NamelessCase{"LastSegmentDot", "/dir/."},
                                           NamelessCase{"LastSegmentDotDot", "/dir/.."},
                                           NamelessCase{"OnlyDots", "/dir/..."},
                                           NamelessCase{"OnlyEscapedDots", "/%2E%2E%2E"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(DownloadFixture, DownloadLargerThanFreeMemoryIsRefusedBeforeTheTargetIsTouched) {
    const std::string content = MakeContent(10'000);
    TestHttpServer server(content);
    WriteFileBytes(PathIn("file.bin"), "keep me");

    {
        const ScopedMemoryLimit limit(content.size() - 1);
        const DownloadOutcome outcome = Download(server.Url(), Folder(), 3);
        ExpectOneErrorMessage(outcome);
        EXPECT_EQ(outcome.nResult, 0u);
        EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "keep me");
        EXPECT_EQ(server.GetCount(), 0u);
    }
    const ScopedMemoryLimit limit(content.size());
    ExpectSuccess(Download(server.Url(), Folder(), 3));
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
}

// Network and FUSE file systems report a write that failed late (no space, quota, I/O
// error) only when the file is closed.
class FailingClose : public DownloadFixture {
  protected:
    ~FailingClose() override { SetNextCloseErrorForTests(0); }
};

TEST_F(FailingClose, OfTheNewTargetReportsTheErrorBeforeAnyRange) {
    TestHttpServer server(MakeContent(10'000));
    SetNextCloseErrorForTests(EIO);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 3);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(outcome.nResult, 0u);
    EXPECT_EQ(server.GetCount(), 0u);
}

TEST_F(FailingClose, AfterASegmentsWriteFailsTheDownload) {
    constexpr UINT kThreads = 2;
    TestHttpServer server(MakeContent(10'000), Mode::HoldRanges);
    TestHost host(server.Url(), Folder(), kThreads);
    ASSERT_TRUE(Start(host));
    // Once every range is asked for, the target is created and closed: the next close is a
    // worker's, after its write.
    const bool bAllAsked = server.WaitForRequests(1 + kThreads, kEngineWaitLimit);
    if (bAllAsked) {
        SetNextCloseErrorForTests(EDQUOT);
    }
    server.ReleaseHeld();

    const DownloadOutcome outcome = Finish(host);

    ASSERT_TRUE(bAllAsked);
    ExpectOneErrorMessage(outcome);
    EXPECT_NE(outcome.progress, "下载进度: 100%");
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
