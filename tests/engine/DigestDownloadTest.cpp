// A file whose server states its digest is checked against it before it takes the target's
// name: a body damaged inside a well-formed answer ends with the one message, the target as it
// was and no part file; a digest that cannot be read or computed is no reason to fail.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/ContentDigests.h"
#include "tests/support/TestHttpServer.h"

#include <gmock/gmock.h>

#include <functional>
#include <tuple>

// Named: the unity build puts this file's names beside other tests' anonymous ones.
namespace digest_download {

using Mode = TestHttpServer::Mode;
using ::testing::HasSubstr;

constexpr std::size_t kSize = 300'000;
const char* const kOldTarget = "an earlier download";

enum class Outcome {
    Exact,      // a success with the server's bytes
    Mismatch,   // the one message, naming the algorithm; the target as it was, no part file
    WrongBytes, // a success with bytes the server did not mean: no digest tells (the limit)
};

// The header lines a server states for a file of these bytes.
using DigestLines = std::string (*)(const std::string& content);

struct DigestCase {
    const char* name;
    DigestLines lines;
    Mode mode;
    Outcome outcome;
    const char* algorithm;         // named by a mismatch's reason
    bool bRangeContentMd5 = false; // each 206 also carries its own body's Content-MD5
    const char* unreadable = "";   // the line standard error must show, "" for none
    // The digest is on the second line of a header sent twice, which tinyproxy (the proxy
    // build's) drops, passing on the first line alone: through it the file is not checked.
    bool bSecondLine = false;
};

std::string Wrong(const std::string& content) {
    return Inverted(content);
}

std::string Line(const std::string& name, const std::string& value) {
    return name + ": " + value + "\r\n";
}

std::string B64(QCryptographicHash::Algorithm algorithm, const std::string& content) {
    return Base64Digest(algorithm, content);
}

const DigestCase kCases[] = {
    {"ReprDigest",
     [](const std::string& c) {
         return Line("Repr-Digest", "sha-256=:" + B64(QCryptographicHash::Sha256, c) + ":");
     },
     Mode::Normal, Outcome::Exact, ""},
    {"ReprDigestWrong",
     [](const std::string& c) {
         return Line("Repr-Digest", "sha-256=:" + B64(QCryptographicHash::Sha256, Wrong(c)) + ":");
     },
     Mode::Normal, Outcome::Mismatch, "SHA-256"},
    // The stronger one is checked: a wrong weaker one beside it does not count.
    {"ReprDigestStrongestRight",
     [](const std::string& c) {
         return Line("Repr-Digest", "sha-256=:" + B64(QCryptographicHash::Sha256, Wrong(c)) +
                                        ":, sha-512=:" + B64(QCryptographicHash::Sha512, c) + ":");
     },
     Mode::Normal, Outcome::Exact, ""},
    {"ReprDigestStrongestWrong",
     [](const std::string& c) {
         return Line("Repr-Digest", "sha-256=:" + B64(QCryptographicHash::Sha256, c) +
                                        ":, sha-512=:" + B64(QCryptographicHash::Sha512, Wrong(c)) +
                                        ":");
     },
     Mode::Normal, Outcome::Mismatch, "SHA-512"},
    {"Digest",
     [](const std::string& c) {
         return Line("Digest", "SHA-256=" + B64(QCryptographicHash::Sha256, c));
     },
     Mode::Normal, Outcome::Exact, ""},
    {"DigestMd5Wrong",
     [](const std::string& c) {
         return Line("Digest", "md5=" + B64(QCryptographicHash::Md5, Wrong(c)));
     },
     Mode::Normal, Outcome::Mismatch, "MD5"},
    // On two lines, as cloud storage sends it: the second line is read too.
    {"GoogHash",
     [](const std::string& c) {
         return Line("x-goog-hash", "crc32c=n03x6A==") +
                Line("x-goog-hash", "md5=" + B64(QCryptographicHash::Md5, c));
     },
     Mode::Normal, Outcome::Exact, ""},
    {"GoogHashWrong",
     [](const std::string& c) {
         return Line("x-goog-hash", "crc32c=n03x6A==") +
                Line("x-goog-hash", "md5=" + B64(QCryptographicHash::Md5, Wrong(c)));
     },
     Mode::Normal, Outcome::Mismatch, "MD5", false, "", true},
    {"GoogHashOneLineWrong",
     [](const std::string& c) {
         return Line("x-goog-hash",
                     "crc32c=n03x6A==,md5=" + B64(QCryptographicHash::Md5, Wrong(c)));
     },
     Mode::Normal, Outcome::Mismatch, "MD5"},
    // A server without ranges: every GET is a 200 with the whole file.
    {"ContentMd5",
     [](const std::string& c) { return Line("Content-MD5", B64(QCryptographicHash::Md5, c)); },
     Mode::IgnoreRanges, Outcome::Exact, ""},
    {"ContentMd5Wrong",
     [](const std::string& c) {
         return Line("Content-MD5", B64(QCryptographicHash::Md5, Wrong(c)));
     },
     Mode::IgnoreRanges, Outcome::Mismatch, "MD5"},
    // Each 206's Content-MD5 is its range's: never compared with the whole file.
    {"ContentMd5OfEachRange", [](const std::string&) { return std::string(); }, Mode::Normal,
     Outcome::Exact, "", true},
    {"ShiftedBody",
     [](const std::string& c) {
         return Line("Repr-Digest", "sha-256=:" + B64(QCryptographicHash::Sha256, c) + ":");
     },
     Mode::ShiftedBody, Outcome::Mismatch, "SHA-256"},
    // The known limit: a well-formed 206 with wrong bytes, and nothing to check them with.
    {"ShiftedBodyWithoutDigest", [](const std::string&) { return std::string(); },
     Mode::ShiftedBody, Outcome::WrongBytes, ""},
    {"UnreadableDigest",
     [](const std::string&) { return Line("Repr-Digest", "sha-256=not-a-byte-sequence"); },
     Mode::Normal, Outcome::Exact, "", false,
     "摘要无法解读，已忽略：Repr-Digest: sha-256=not-a-byte-sequence"},
    {"OnlyCrc32c", [](const std::string&) { return Line("x-goog-hash", "crc32c=n03x6A=="); },
     Mode::Normal, Outcome::Exact, ""},
};

void PrintTo(const DigestCase& c, std::ostream* pOut) {
    *pOut << c.name;
}

class StatedDigest : public DownloadFixture,
                     public ::testing::WithParamInterface<std::tuple<DigestCase, UINT>> {};

TEST_P(StatedDigest, ChecksTheFileBeforeItTakesTheTargetsName) {
    const auto& [c, nThreads] = GetParam();
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content, c.mode);
    server.SetValidators("\"v1\"", "");
    server.SetDigestHeaders(c.lines(content));
    server.SetRangeContentMd5(c.bRangeContentMd5);
    WriteFileBytes(PathIn("file.bin"), kOldTarget);

    ::testing::internal::CaptureStderr();
    const DownloadOutcome outcome = Download(server.Url(), Folder(), nThreads);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string saved = ReadFileBytes(PathIn("file.bin"));
    switch (c.bSecondLine && IsThroughProxy() ? Outcome::Exact : c.outcome) {
    case Outcome::Exact:
        ExpectSuccess(outcome);
        EXPECT_EQ(Sha256Hex(saved), Sha256Hex(content));
        break;
    case Outcome::WrongBytes:
        ExpectSuccess(outcome);
        EXPECT_NE(Sha256Hex(saved), Sha256Hex(content)) << "the limit is gone: say so in README";
        break;
    case Outcome::Mismatch:
        ExpectOneErrorMessage(outcome);
        ASSERT_FALSE(outcome.messages.empty());
        EXPECT_THAT(
            outcome.messages[0].informativeText,
            HasSubstr(std::string("下载的文件与服务器给出的摘要不符：") + c.algorithm + " 应为 "));
        EXPECT_EQ(saved, kOldTarget);
        break;
    }
    EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("file.bin")});
    if (*c.unreadable != '\0') {
        EXPECT_THAT(errors, HasSubstr(c.unreadable));
    }
    for (const TestHttpServer::Request& request : server.Requests()) {
        EXPECT_THAT(request.head, HasSubstr("Want-Repr-Digest: sha-256=10, sha-512=3\r\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, StatedDigest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(1U, 4U)),
                         CaseAndConnectionsName());

// Two answers that state different digests for the same validator are of two files: the file
// is taken as replaced, never as whole. The first GET (from 0) or a later one states the other.
class DisagreeingDigests : public DownloadFixture,
                           public ::testing::WithParamInterface<std::tuple<std::size_t, UINT>> {};

TEST_P(DisagreeingDigests, AreTakenAsAReplacedFile) {
    const auto& [nGet, nThreads] = GetParam();
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.SetValidators("\"v1\"", "");
    server.SetDigestHeaders(
        Line("Repr-Digest", "sha-256=:" + B64(QCryptographicHash::Sha256, content) + ":"));
    TestHttpServer::Version other{content, "\"v1\"", "", ""};
    other.digestHeaders =
        Line("Repr-Digest", "sha-256=:" + B64(QCryptographicHash::Sha256, Wrong(content)) + ":");
    server.ReplaceAtGet(other, nGet);
    WriteFileBytes(PathIn("file.bin"), kOldTarget);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), nThreads);

    ExpectOneErrorMessage(outcome);
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_THAT(outcome.messages[0].informativeText, HasSubstr("服务器上的文件已改变：SHA-256 "));
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), kOldTarget);
    EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("file.bin")});
}

INSTANTIATE_TEST_SUITE_P(Answers, DisagreeingDigests,
                         ::testing::Combine(::testing::Values(std::size_t{0}, std::size_t{2}),
                                            ::testing::Values(4U)),
                         [](const auto& row) {
                             return "FromGet" + std::to_string(std::get<0>(row.param)) + "_" +
                                    std::to_string(std::get<1>(row.param)) + "Connections";
                         });

} // namespace digest_download
