// Servers that do not cooperate, as real ones often do not: HEAD refused or without a length,
// ranges ignored, a generated file sent in chunks with no length at all. Each still gives the
// exact file at every connection count, and a body cut before its end is never a success.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/TestHttpServer.h"

#include <gmock/gmock.h>

#include <tuple>

namespace {

using Mode = TestHttpServer::Mode;

struct UncooperativeCase {
    const char* name;
    Mode mode;
    const char* headLength; // Content-Length sent on HEAD, null for the real size
    bool bRanges;           // whether the server serves ranges at all
};

const UncooperativeCase kUncooperative[] = {
    {"HeadRefused", Mode::RefuseHead, nullptr, true},
    {"HeadForbidden", Mode::HeadForbidden, nullptr, true},
    {"HeadWithoutLength", Mode::HeadWithoutLength, nullptr, true},
    {"HeadLengthPast2To63", Mode::Normal, "9223372036854775808", true},
    {"RangesIgnored", Mode::IgnoreRanges, nullptr, false},
    {"HeadRefusedRangesIgnored", Mode::RefuseHeadIgnoreRanges, nullptr, false},
    {"ChunkedWithoutLength", Mode::Chunked, nullptr, false},
};

class UncooperativeServers
    : public DownloadFixture,
      public ::testing::WithParamInterface<std::tuple<UncooperativeCase, UINT>> {};

TEST_P(UncooperativeServers, GiveTheExactFile) {
    const auto& [c, nThreads] = GetParam();
    const std::string content = MakeContent(300'007);
    TestHttpServer server(content, c.mode);
    if (c.headLength != nullptr) {
        server.SetHeadContentLength(c.headLength);
    }
    WriteFileBytes(PathIn("file.bin"), "an older file");

    const DownloadOutcome outcome = Download(server.Url(), Folder(), nThreads);

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    if (!c.bRanges) {
        // One answer carries the whole file; at most the first answer of each connection
        // started meanwhile is asked for besides it, and closed at its headers.
        EXPECT_LE(server.GetCount(), nThreads + 2);
    }
    ExpectRoutedAsBuilt(server);
}

INSTANTIATE_TEST_SUITE_P(Servers, UncooperativeServers,
                         ::testing::Combine(::testing::ValuesIn(kUncooperative),
                                            ::testing::Values(1U, 4U, 10U)),
                         CaseAndConnectionsName());

// The one answer that carries a file whose server ignores ranges is cut: it is asked again,
// and the bytes it brought are not asked for twice.
TEST_F(DownloadFixture, CutAnswerOfAServerIgnoringRangesIsAskedAgain) {
    const std::string content = MakeContent(300'007);
    TestHttpServer server(content, Mode::IgnoreRanges);
    server.Links().SetFaults({LinkConditions::Fault::ResetHalfway});

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 4);

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
}

// A chunked body that ends without its last chunk is asked again, then reported: its size is
// never taken from where it was cut.
TEST_F(DownloadFixture, ChunkedBodyCutBeforeItsLastChunkEndsInTheMessage) {
    TestHttpServer server(MakeContent(100'000), Mode::ChunkedCut);
    WriteFileBytes(PathIn("file.bin"), "an older file");

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 4);

    ExpectOneErrorMessage(outcome);
    ASSERT_EQ(outcome.messages.size(), 1U);
    // The range without an end, asked again from where the bytes stopped.
    EXPECT_THAT(outcome.messages[0].informativeText, ::testing::HasSubstr("-）（已重试 5 次）"));
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "an older file");
}

} // namespace
