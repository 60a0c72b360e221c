// Downloads that must fail, and how: one error message, the controls back, no hang, an
// existing file of the target's name left as it was, nothing else left in the folder, and no
// answer taken beyond the range asked for.
#include "engine/ControlThread.h"
#include "platform/core/CFile.h"
#include "platform/core/Thread.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestHttpServer.h"

#include <QDir>
#include <gmock/gmock.h>

#include <memory>

#include <cerrno>

namespace {

using Mode = TestHttpServer::Mode;

// A size probe answered with an error ends the download before any GET: a 404 tells no size,
// and a GET would fare no better.
TEST_F(DownloadFixture, ProbeAnsweredWithAnErrorLeavesTheTargetAlone) {
    TestHttpServer server(MakeContent(100), Mode::NotFound);
    WriteFileBytes(PathIn("file.bin"), "keep me");

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 3);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(outcome.nResult, 0u);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "keep me");
    EXPECT_EQ(server.GetCount(), 0u);
}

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
    bool bRetried; // a cause a retry may mend: the ranges are asked again before it fails
};

class FailingWorkers : public DownloadFixture,
                       public ::testing::WithParamInterface<WorkerFailureCase> {};

TEST_P(FailingWorkers, EndWithOneErrorMessageAndKeepTheOldFile) {
    const WorkerFailureCase& c = GetParam();
    const std::string content = MakeContent(50'000);
    TestHttpServer server(content, c.mode);
    // Every worker under way before the first failure: a failed download calls its requests
    // off, so one started later might never ask.
    server.SetGetsToGather(c.nThreads);
    WriteFileBytes(PathIn("file.bin"), "an earlier download, whole");

    const DownloadOutcome outcome = Download(server.Url(), Folder(), c.nThreads);

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(outcome.nResult, 1u);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "an earlier download, whole");
    EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("file.bin")});
    if (c.bRetried) {
        ASSERT_EQ(outcome.messages.size(), 1u);
        EXPECT_THAT(outcome.messages[0].informativeText, ::testing::HasSubstr("（已重试 5 次）"));
        EXPECT_GT(server.GetCount(), c.nThreads);
    } else {
        EXPECT_EQ(server.GetCount(), c.nThreads); // failed at once
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FailingWorkers,
    ::testing::Values(WorkerFailureCase{"AllRangesFail", Mode::FailRanges, 10, true},
                      WorkerFailureCase{"LaterRangesFail", Mode::FailLaterRanges, 4, true},
                      WorkerFailureCase{"ShortBody", Mode::ShortBody, 3, false},
                      // Only the body's length after Send shows this one short.
                      WorkerFailureCase{"ShortBodyWithoutLength", Mode::ShortBodyNoLength, 3, true},
                      WorkerFailureCase{"WrongRange", Mode::WrongRange, 3, false},
                      WorkerFailureCase{"ResetMidBody", Mode::ResetMidBody, 3, true},
                      WorkerFailureCase{"ResetMidBodyOneConnection", Mode::ResetMidBody, 1, true},
                      WorkerFailureCase{"OkStatusWithTheRange", Mode::OkWithRange, 3, false},
                      WorkerFailureCase{"LengthBeyondTheRange", Mode::HugeLengthRange, 3, false}),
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

INSTANTIATE_TEST_SUITE_P(Servers, AnswerBeyondTheRange,
                         ::testing::Values(OverflowCase{"EndlessBody", Mode::EndlessRange,
                                                        100'000}),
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

// A write that fails (a disk that fills up where no room could be reserved, an I/O error)
// or a file system that reports it only at close: the error, the old file as it was and
// nothing else left, and every worker gone, so the lock was given back.
enum class FileFault { Write, Close };

class FailingFile : public DownloadFixture, public ::testing::WithParamInterface<FileFault> {
  protected:
    ~FailingFile() override {
        SetNextWriteErrorForTests(0);
        SetNextPublishErrorForTests(0);
    }
};

TEST_P(FailingFile, FailsTheDownloadAndKeepsTheOldFile) {
    constexpr UINT kThreads = 3;
    TestHttpServer server(MakeContent(30'000), Mode::HoldRanges);
    WriteFileBytes(PathIn("file.bin"), "keep me");
    TestHost host(server.Url(), Folder(), kThreads);
    ASSERT_TRUE(Start(host));
    const bool bAllAsked = server.WaitForRequests(1 + kThreads, kEngineWaitLimit);
    if (bAllAsked) {
        GetParam() == FileFault::Write ? SetNextWriteErrorForTests(ENOSPC)
                                       : SetNextPublishErrorForTests(EDQUOT);
    }
    server.ReleaseHeld();

    const DownloadOutcome outcome = Finish(host);

    ASSERT_TRUE(bAllAsked);
    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "keep me");
    EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("file.bin")});
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingFile,
                         ::testing::Values(FileFault::Write, FileFault::Close));

} // namespace
