// Whole downloads that should succeed: byte-exact files, the ranges asked for, the target
// path, the progress on the way, and a second download after a finished one.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/TestHttpServer.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Mode = TestHttpServer::Mode;
using DownloadSizeThreads = std::tuple<std::size_t, UINT>;

class ByteExactDownload : public DownloadFixture,
                          public ::testing::WithParamInterface<DownloadSizeThreads> {};

TEST_P(ByteExactDownload, WritesTheServersBytes) {
    const auto [nSize, nThreads] = GetParam();
    const std::string content = MakeContent(nSize);
    TestHttpServer server(content);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), nThreads);

    ExpectSuccess(outcome);
    EXPECT_EQ(outcome.savePath, PathIn("file.bin"));
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    // One GET per planned range, and more only where a slow range was taken over or raced.
    EXPECT_GE(server.SortedRanges().size(), std::min<std::size_t>(nSize, nThreads));
    ExpectRoutedAsBuilt(server);
}

INSTANTIATE_TEST_SUITE_P(EveryThreadCount, ByteExactDownload,
                         ::testing::Combine(::testing::Values(100'003),
                                            ::testing::Range<UINT>(1, 11)));
INSTANTIATE_TEST_SUITE_P(SizesThatDoAndDoNotDivide, ByteExactDownload,
                         ::testing::Combine(::testing::Values(1, 7, 4096, 3 * 1024 * 1024 + 7,
                                                              4 * 1024 * 1024),
                                            ::testing::Values(1, 3, 10)));

struct RangeCase {
    std::size_t nSize;
    UINT nThreads;
    std::vector<std::string> ranges; // sorted as strings
};

class RangeTable : public DownloadFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTable, AsksForExactlyThePlannedRanges) {
    const RangeCase& c = GetParam();
    const std::string content = MakeContent(c.nSize);
    TestHttpServer server(content);
    // A longer file of the same name is overwritten by the download.
    WriteFileBytes(PathIn("file.bin"), std::string(c.nSize + 100, 'x'));

    const DownloadOutcome outcome = Download(server.Url(), Folder(), c.nThreads);

    ExpectSuccess(outcome);
    EXPECT_EQ(server.SortedRanges(), c.ranges);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, RangeTable,
    ::testing::Values(
        // No range reaches past the last byte.
        RangeCase{10, 3, {"bytes=0-3", "bytes=4-7", "bytes=8-9"}},
        RangeCase{100, 3, {"bytes=0-33", "bytes=34-67", "bytes=68-99"}},
        RangeCase{1000, 1, {"bytes=0-999"}},
        // Ranges that would start past the last byte are not requested.
        RangeCase{10, 10, {"bytes=0-1", "bytes=2-3", "bytes=4-5", "bytes=6-7", "bytes=8-9"}},
        RangeCase{3, 5, {"bytes=0-0", "bytes=1-1", "bytes=2-2"}}));

struct OtherServerCase {
    const char* name;
    TestHttpServer::Mode mode;
    UINT nThreads;
};

class ServersOfOtherKinds : public DownloadFixture,
                            public ::testing::WithParamInterface<OtherServerCase> {};

// Servers in common use that are stricter or simpler than the standard asks: some refuse a
// range reaching past the last byte, some have no ranges and answer every GET with 200 and
// the whole file, which is what one connection asks for.
TEST_P(ServersOfOtherKinds, DownloadTheFileWhole) {
    const OtherServerCase& c = GetParam();
    const std::string content = MakeContent(100'003);
    TestHttpServer server(content, c.mode);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), c.nThreads);

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    // Every planned range was asked; a busy machine may add the back halves of slow ones.
    const std::vector<std::string> ranges = server.SortedRanges();
    for (const std::string& planned : PlannedRangeHeaders(content.size(), c.nThreads)) {
        EXPECT_TRUE(std::binary_search(ranges.begin(), ranges.end(), planned)) << planned;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServersOfOtherKinds,
    ::testing::Values(OtherServerCase{"RefusePastEndOneConnection", Mode::RefusePastEnd, 1},
                      OtherServerCase{"RefusePastEndFourConnections", Mode::RefusePastEnd, 4},
                      OtherServerCase{"BadRequestPastEndOneConnection", Mode::BadRequestPastEnd, 1},
                      OtherServerCase{"BadRequestPastEndTenConnections", Mode::BadRequestPastEnd,
                                      10},
                      OtherServerCase{"WithoutRangesOneConnection", Mode::IgnoreRanges, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

class WebrickLikeServer : public DownloadFixture, public ::testing::WithParamInterface<UINT> {};

// Ruby's WEBrick sends its ETag unquoted and answers an If-Range that names it with 304: no
// If-Range is sent with a validator the RFC does not define, so it serves every range.
TEST_P(WebrickLikeServer, DownloadsTheFileWhole) {
    const std::string content = MakeContent(100'007);
    TestHttpServer server(content, Mode::NotModifiedOnIfRange);
    server.SetValidators("a82808-100007-6b22d4fd", "Mon, 07 Dec 2026 10:00:00 GMT",
                         "Tue, 08 Dec 2026 10:00:00 GMT");

    const DownloadOutcome outcome = Download(server.Url(), Folder(), GetParam());

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    EXPECT_GE(server.SortedRanges().size(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Connections, WebrickLikeServer, ::testing::Values(1U, 4U, 10U));

// The status bar counts each range as it is written, not only at the end.
TEST_F(DownloadFixture, ProgressShowsTheRangesWrittenWhileLaterOnesAreComing) {
    const std::string content = MakeContent(20'000);
    TestHttpServer server(content, Mode::HoldLaterRanges);
    TestHost host(server.Url(), Folder(), 2);
    ASSERT_TRUE(Start(host));

    // The first range is 10001 of the 20000 bytes; the second is held by the server.
    const std::string half = "下载进度: 50%";
    const auto deadline = std::chrono::steady_clock::now() + kEngineWaitLimit;
    std::string seen = host.Progress();
    while (seen != half && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = host.Progress();
    }
    server.ReleaseHeld();
    const DownloadOutcome outcome = Finish(host);

    EXPECT_EQ(seen, half);
    ExpectSuccess(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
}

TEST_F(DownloadFixture, EmptyFileIsCreatedWithoutWorkers) {
    TestHttpServer server("");
    WriteFileBytes(PathIn("file.bin"), "old content");

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 4);

    ExpectSuccess(outcome);
    EXPECT_TRUE(server.SortedRanges().empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(PathIn("file.bin"))));
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "");
}

TEST_F(DownloadFixture, SecondDownloadStartsAfresh) {
    const std::string first = MakeContent(5000);
    const std::string second = MakeContent(12345);
    TestHttpServer firstServer(first);
    TestHttpServer secondServer(second);

    ExpectSuccess(Download(firstServer.Url(), Folder(), 3));
    const DownloadOutcome outcome = Download(secondServer.Url(), Folder(), 7);

    ExpectSuccess(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), second);
}

TEST_F(DownloadFixture, FollowsRedirectsAndKeepsTheTypedName) {
    const std::string content = MakeContent(20000);
    TestHttpServer server(content, TestHttpServer::Mode::Redirect);
    server.SetRedirectHops(3);

    const DownloadOutcome outcome = Download(server.Url("/dir/typed.bin"), Folder(), 4);

    ExpectSuccess(outcome);
    EXPECT_EQ(ReadFileBytes(PathIn("typed.bin")), content);
}

// A name with a space, as pages link it: asked for escaped, saved under the name as typed.
TEST_F(DownloadFixture, NameWithASpaceIsSavedAsTyped) {
    const std::string content = MakeContent(30'000);
    TestHttpServer server(content);

    const DownloadOutcome outcome = Download(server.Url("/my file.zip"), Folder(), 3);

    ExpectSuccess(outcome);
    EXPECT_EQ(outcome.savePath, PathIn("my file.zip"));
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("my file.zip"))), Sha256Hex(content));
    for (const TestHttpServer::Request& request : server.Requests()) {
        EXPECT_EQ(request.path, "/my%20file.zip");
    }
}

struct PathCase {
    std::string urlPath;
    std::string folderSuffix; // appended to the test's folder as typed
    std::string fileName;     // expected name inside the folder
};

class TargetPathTable : public DownloadFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(TargetPathTable, SavesUnderTheFolderWithOneSlash) {
    const PathCase& c = GetParam();
    const std::string content = MakeContent(999);
    TestHttpServer server(content);

    const DownloadOutcome outcome = Download(server.Url(c.urlPath), Folder() + c.folderSuffix, 2);

    ExpectSuccess(outcome);
    EXPECT_EQ(outcome.savePath, PathIn(c.fileName));
    EXPECT_EQ(ReadFileBytes(PathIn(c.fileName)), content);
}

INSTANTIATE_TEST_SUITE_P(Paths, TargetPathTable,
                         ::testing::Values(PathCase{"/a/b/data.bin", "", "data.bin"},
                                           PathCase{"/a/b/data.bin", "/", "data.bin"},
                                           PathCase{"/a/b/data.bin", "//", "data.bin"},
                                           PathCase{"/get?name=x&v=2", "/", "get?name=x&v=2"},
                                           PathCase{"/100%pure.zip", "", "100%pure.zip"}));

struct SavedNameCase {
    const char* name;
    std::string urlPath;
    std::string fileName;
};

class ChineseNames : public DownloadFixture, public ::testing::WithParamInterface<SavedNameCase> {};

// A Chinese folder, and a Chinese file name whether the URL was typed as a browser shows it
// or pasted percent-encoded: the file is saved under the name the user reads.
TEST_P(ChineseNames, SaveUnderTheNameTheUserReads) {
    const SavedNameCase& c = GetParam();
    const std::string content = MakeContent(30'001);
    TestHttpServer server(content);
    const std::string folder = PathIn("下载 文件夹");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));

    const DownloadOutcome outcome = Download(server.Url(c.urlPath), folder, 3);

    ExpectSuccess(outcome);
    EXPECT_EQ(outcome.savePath, folder + "/" + c.fileName);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(folder + "/" + c.fileName)), Sha256Hex(content));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ChineseNames,
    ::testing::Values(SavedNameCase{"AsTyped", "/资料/中文文件.bin", "中文文件.bin"},
                      SavedNameCase{
                          "PercentEncoded",
                          "/%E8%B5%84%E6%96%99/%E4%B8%AD%E6%96%87%20%E6%96%87%E4%BB%B6.bin",
                          "中文 文件.bin"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

class LinkNames : public DownloadFixture, public ::testing::WithParamInterface<SavedNameCase> {};

// A link from a page can name a hidden file or hide characters in its name: what it saves is
// the cleaned name alone, and no dotfile appears beside it.
TEST_P(LinkNames, SaveNoDotfileAndNoInvisibleCharacter) {
    const SavedNameCase& c = GetParam();
    const std::string content = MakeContent(5'000);
    TestHttpServer server(content);

    const DownloadOutcome outcome = Download(server.Url(c.urlPath), Folder(), 2);

    ExpectSuccess(outcome);
    EXPECT_EQ(outcome.savePath, PathIn(c.fileName));
    EXPECT_EQ(ReadFileBytes(PathIn(c.fileName)), content);
    EXPECT_EQ(QDir(QString::fromStdString(Folder()))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QString::fromStdString(c.fileName)});
}

INSTANTIATE_TEST_SUITE_P(
    Names, LinkNames,
    ::testing::Values(SavedNameCase{"Dotfile", "/.bashrc", "bashrc"},
                      SavedNameCase{"EscapedDotfile", "/%2Eprofile", "profile"},
                      SavedNameCase{"RawRightToLeftOverride", "/evil\u202Efdp.exe", "evil_fdp.exe"},
                      SavedNameCase{"EscapedZeroWidthSpace", "/a%E2%80%8Bb.zip", "a_b.zip"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
