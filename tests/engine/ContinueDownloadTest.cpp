// A download that stops half way keeps what it fetched in NAME.torvane.part, and the next one of
// the same file asks only for what is missing: never a mix of two versions, never through what
// someone else placed under the part file's name, never beside a second writer.
#include "engine/PartRecord.h"
#include "platform/core/CFile.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/ContentDigests.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/WaitUntil.h"

#include <gmock/gmock.h>

#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Named: the unity build puts this file's names beside other tests' anonymous ones.
namespace continue_download {

using Fault = LinkConditions::Fault;
using Mode = TestHttpServer::Mode;
using ::testing::HasSubstr;

constexpr std::size_t kSize = 4 * 1024 * 1024;
// Each connection's pace while the first run goes on, so that every connection is under way
// before the first answer is cut half way.
constexpr std::size_t kRate = 2 * 1024 * 1024;
const std::string kETag = "\"v1\"";
const std::string kLastModified = "Mon, 07 Dec 2026 10:00:00 GMT";
const std::string kDate = "Mon, 07 Dec 2026 11:00:00 GMT";

// The share a failed download's message says the next one continues from.
std::optional<int> ContinuedFromPercent(const DownloadOutcome& outcome) {
    static const QRegularExpression kContinues(QStringLiteral("将从 (\\d+)% 处继续"));
    for (const CapturedMessage& message : outcome.messages) {
        const auto match = kContinues.match(QString::fromStdString(message.informativeText));
        if (match.hasMatch()) {
            return match.captured(1).toInt();
        }
    }
    return std::nullopt;
}

// The ranges the record of the part file at path claims, for a file of kSize bytes.
std::vector<ByteRange> RecordedRanges(const std::string& path) {
    const std::string part = ReadFileBytes(path);
    if (part.size() != kSize + kRecordTrailerBytes) {
        return {};
    }
    const std::optional<RecordSlot> slot = DecodeRecord(
        QByteArray(part.data() + kSize, static_cast<qsizetype>(kRecordTrailerBytes)), kSize);
    return slot ? slot->record.written : std::vector<ByteRange>{};
}

// The range a "bytes=N-M" value names.
ByteRange RangeOf(const std::string& value) {
    unsigned long long nStart = 0;
    unsigned long long nEnd = 0;
    EXPECT_EQ(std::sscanf(value.c_str(), "bytes=%llu-%llu", &nStart, &nEnd), 2) << value;
    return {nStart, nEnd};
}

bool Overlap(const ByteRange& a, const ByteRange& b) {
    return a.nStart <= b.nEnd && b.nStart <= a.nEnd;
}

class ContinueFixture : public DownloadFixture {
  protected:
    std::string PartPath() const { return PathIn("file.bin.torvane.part"); }

    // A download of url from server that stops half way: every connection's first answer is
    // cut by a reset half way through, and every GET after them is refused, as by a server
    // that went away, until the retries are spent. The server serves normally afterwards.
    DownloadOutcome StopHalfWay(TestHttpServer& server, const std::string& url, UINT nThreads) {
        server.Links().SetFaults(std::vector<Fault>(nThreads, Fault::ResetHalfway));
        server.Links().SetRates({kRate});
        TestHost host(url, Folder(), nThreads);
        EXPECT_TRUE(Start(host));
        // Once as many answers have begun as there are connections: earlier, a GET already
        // received could still be answered in the new mode.
        EXPECT_TRUE(
            WaitUntil([&server, nThreads] { return server.Links().AnswersBegun() >= nThreads; },
                      kEngineWaitLimit));
        server.SetMode(Mode::FailRanges);
        DownloadOutcome outcome = Finish(host);
        server.SetMode(Mode::Normal);
        server.Links().SetRates({});
        ForgetMessages();
        return outcome;
    }

    // The download of url run again; the body bytes the server sent for it in sent.
    DownloadOutcome RunAgain(TestHttpServer& server, const std::string& url, UINT nThreads,
                             std::size_t& sent) {
        const std::size_t nBefore = server.Links().BodyBytesSent();
        DownloadOutcome outcome = Download(url, Folder(), nThreads);
        sent = server.Links().BodyBytesSent() - nBefore;
        return outcome;
    }
};

TestHttpServer::Version WithValidators(std::string content, std::string etag,
                                       std::string lastModified = kLastModified) {
    return {std::move(content), std::move(etag), std::move(lastModified), kDate};
}

class ContinueAfterStop : public ContinueFixture, public ::testing::WithParamInterface<UINT> {};

TEST_P(ContinueAfterStop, AsksOnlyForWhatIsMissingAndEndsExact) {
    const UINT nThreads = GetParam();
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    WriteFileBytes(PathIn("file.bin"), "an earlier download");

    const DownloadOutcome stopped = StopHalfWay(server, server.Url(), nThreads);

    ExpectOneErrorMessage(stopped);
    const std::optional<int> nKept = ContinuedFromPercent(stopped);
    ASSERT_TRUE(nKept.has_value()) << "the message offers no continuing";
    EXPECT_GE(*nKept, 10);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "an earlier download");
    EXPECT_EQ(FolderEntries(Folder()),
              (QStringList{QStringLiteral("file.bin"), QStringLiteral("file.bin.torvane.part")}));

    const std::vector<ByteRange> kept = RecordedRanges(PartPath());
    ASSERT_FALSE(kept.empty()) << "the part file has no record";
    const std::size_t nMissing = kSize - static_cast<std::size_t>(BytesIn(kept));
    const std::size_t nRequestsBefore = server.Requests().size();
    std::size_t nSent = 0;
    const DownloadOutcome continued = RunAgain(server, server.Url(), nThreads, nSent);

    ExpectSuccess(continued);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("file.bin")});
    std::cout << "after a lost link at " << nThreads << " connections: " << *nKept
              << "% kept, the second run asked " << (100.0 * static_cast<double>(nSent) / kSize)
              << "% of the file\n";
    // No byte the part file kept is asked again. A missing one may be asked twice, when a
    // slow piece is raced in the end game, however busy the machine: never more.
    EXPECT_LE(nSent, 2 * nMissing);
    const auto requests = server.Requests();
    for (std::size_t i = nRequestsBefore; i < requests.size(); ++i) {
        if (requests[i].method == "GET") {
            EXPECT_EQ(requests[i].ifRange, kETag) << requests[i].range;
            for (const ByteRange& range : kept) {
                EXPECT_FALSE(Overlap(RangeOf(requests[i].range), range))
                    << requests[i].range << " asks again for kept bytes " << range.nStart << "-"
                    << range.nEnd;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, ContinueAfterStop, ::testing::Values(1U, 4U, 10U),
                         [](const auto& testInfo) {
                             return std::to_string(testInfo.param) + "Connections";
                         });

// A file replaced on the server between the two runs is fetched whole, new: even with the
// same size and the same Last-Modified second, a new ETag names another file.
struct ReplacementCase {
    const char* name;
    std::string lastModified;
};

class ReplacedBetweenRuns : public ContinueFixture,
                            public ::testing::WithParamInterface<ReplacementCase> {};

TEST_P(ReplacedBetweenRuns, EndsWithTheNewFileWhole) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    StopHalfWay(server, server.Url(), 4);
    ASSERT_TRUE(std::filesystem::exists(PartPath()));
    const std::string newer = Inverted(content);
    server.Replace(WithValidators(newer, "\"v2\"", GetParam().lastModified));

    std::size_t nSent = 0;
    const DownloadOutcome outcome = RunAgain(server, server.Url(), 4, nSent);

    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newer));
    EXPECT_GE(nSent, kSize);
    EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("file.bin")});
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplacedBetweenRuns,
    ::testing::Values(ReplacementCase{"NewETagAndDate", "Tue, 08 Dec 2026 10:00:00 GMT"},
                      ReplacementCase{"NewETagSameSizeAndSecond", kLastModified}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Without a strong validator nothing tells the next run that the server's file is the same
// one: the part file goes, the message offers nothing, and the next run fetches it whole.
struct ValidatorCase {
    const char* name;
    std::string etag;
    std::string lastModified;
};

class WithoutStrongValidator : public ContinueFixture,
                               public ::testing::WithParamInterface<ValidatorCase> {};

TEST_P(WithoutStrongValidator, KeepsNothingAndStartsOver) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, GetParam().etag, GetParam().lastModified));

    const DownloadOutcome stopped = StopHalfWay(server, server.Url(), 4);

    ExpectOneErrorMessage(stopped);
    EXPECT_EQ(ContinuedFromPercent(stopped), std::nullopt);
    EXPECT_EQ(FolderEntries(Folder()), QStringList());
    std::size_t nSent = 0;
    ExpectSuccess(RunAgain(server, server.Url(), 4, nSent));
    EXPECT_GE(nSent, kSize);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
}

INSTANTIATE_TEST_SUITE_P(
    Validators, WithoutStrongValidator,
    ::testing::Values(ValidatorCase{"WeakETag", "W/\"v1\"", ""}, ValidatorCase{"None", "", ""},
                      // Modified in the second the answer was made: it may change again in it.
                      ValidatorCase{"LastModifiedOfTheSameSecond", "", kDate}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A record cut short or garbled is no record: the run starts over, and ends exact.
struct BrokenRecordCase {
    const char* name;
    void (*breakRecord)(const std::string& path);
};

void CutShort(const std::string& path) {
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(path) - 100)),
              0);
}

void GarbleBothSlots(const std::string& path) {
    const auto nSize = static_cast<off_t>(std::filesystem::file_size(path));
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const off_t nSlot : {nSize - static_cast<off_t>(kRecordTrailerBytes),
                              nSize - static_cast<off_t>(kRecordSlotBytes)}) {
        EXPECT_EQ(::pwrite(fd, "garbled", 7, nSlot + 30), 7);
    }
    ::close(fd);
}

class BrokenRecord : public ContinueFixture,
                     public ::testing::WithParamInterface<BrokenRecordCase> {};

TEST_P(BrokenRecord, StartsOverAndEndsExact) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    StopHalfWay(server, server.Url(), 4);
    ASSERT_TRUE(std::filesystem::exists(PartPath()));
    GetParam().breakRecord(PartPath());

    std::size_t nSent = 0;
    ExpectSuccess(RunAgain(server, server.Url(), 4, nSent));

    EXPECT_GE(nSent, kSize);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("file.bin")});
}

INSTANTIATE_TEST_SUITE_P(Records, BrokenRecord,
                         ::testing::Values(BrokenRecordCase{"CutShort", CutShort},
                                           BrokenRecordCase{"Garbled", GarbleBothSlots}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A part file damaged on the disk between a stop and its continuation passes every check HTTP
// offers; the digest the server states shows it. The continuation fails with the one message
// and keeps no part file, since no one knows which bytes are wrong; the next run starts over.
TEST_F(ContinueFixture, DamagedPartFileIsCaughtByTheDigestAndStartedOver) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    TestHttpServer::Version version = WithValidators(content, kETag);
    version.digestHeaders =
        "Repr-Digest: sha-256=:" + Base64Digest(QCryptographicHash::Sha256, content) + ":\r\n";
    server.Replace(version);
    StopHalfWay(server, server.Url(), 4);
    // Byte 100 is kept: the first range's answer was cut half way through.
    const int fd = ::open(PartPath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, "X", 1, 100), 1);
    ::close(fd);

    std::size_t nSent = 0;
    const DownloadOutcome damaged = RunAgain(server, server.Url(), 4, nSent);

    ExpectOneErrorMessage(damaged);
    ASSERT_FALSE(damaged.messages.empty());
    EXPECT_THAT(damaged.messages[0].informativeText,
                HasSubstr("下载的文件与服务器给出的摘要不符：SHA-256 应为 "));
    EXPECT_LT(nSent, kSize); // it was continued
    EXPECT_TRUE(FolderEntries(Folder()).isEmpty())
        << FolderEntries(Folder()).join(' ').toStdString();

    ForgetMessages();
    ExpectSuccess(RunAgain(server, server.Url(), 4, nSent));
    EXPECT_GE(nSent, kSize);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
}

// A second copy that starts the same target while another writes its part file says so and
// touches nothing; once the writer has gone, the part file is continued as usual.
TEST_F(ContinueFixture, SecondWriterIsHeldOffByTheLock) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    StopHalfWay(server, server.Url(), 4);
    const std::string kept = ReadFileBytes(PartPath());
    const int fd = ::open(PartPath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // as the other copy holds it
    const std::size_t nGetsBefore = server.GetCount();

    const DownloadOutcome held = Download(server.Url(), Folder(), 4);
    ::close(fd);

    ExpectOneErrorMessage(held);
    ASSERT_FALSE(held.messages.empty());
    EXPECT_THAT(held.messages[0].informativeText, HasSubstr("另一个下载正在写入"));
    EXPECT_EQ(server.GetCount(), nGetsBefore);
    EXPECT_TRUE(ReadFileBytes(PartPath()) == kept) << "the held part file was written";
    EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("file.bin.torvane.part")});

    ForgetMessages();
    std::size_t nSent = 0;
    ExpectSuccess(RunAgain(server, server.Url(), 4, nSent));
    EXPECT_LT(nSent, kSize);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
}

// Whoever can write to the folder can put something under the part file's name, made here
// from a genuine part file so that using it would continue from it. It is left as it was,
// and the download fetches the whole file into a file of its own.
struct FoundEntryCase {
    const char* name;
    // Turns the genuine part file at part into the entry; returns the path whose bytes must
    // stay as they are.
    std::string (*place)(const std::string& part, const std::string& folder);
};

std::string SymbolicLinkToIt(const std::string& part, const std::string& folder) {
    const std::string elsewhere = folder + "/elsewhere";
    std::filesystem::rename(part, elsewhere);
    std::filesystem::create_symlink(elsewhere, part);
    return elsewhere;
}

std::string SecondLinkToIt(const std::string& part, const std::string& folder) {
    std::filesystem::create_hard_link(part, folder + "/second-link");
    return part;
}

std::string OwnedByAnotherUser(const std::string& part, const std::string&) {
    constexpr uid_t kNobody = 65534;
    if (::chown(part.c_str(), kNobody, kNobody) != 0) {
        ADD_FAILURE() << "cannot give the file away: run as root";
    }
    return part;
}

class FoundInThePartFilesPlace : public ContinueFixture,
                                 public ::testing::WithParamInterface<FoundEntryCase> {};

TEST_P(FoundInThePartFilesPlace, IsLeftAloneAndTheFileFetchedWhole) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    StopHalfWay(server, server.Url(), 4);
    ASSERT_TRUE(std::filesystem::exists(PartPath()));
    const std::string kept = GetParam().place(PartPath(), Folder());
    const std::string keptBytes = ReadFileBytes(kept);

    std::size_t nSent = 0;
    ExpectSuccess(RunAgain(server, server.Url(), 4, nSent));

    EXPECT_GE(nSent, kSize);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    EXPECT_TRUE(ReadFileBytes(kept) == keptBytes) << "what was found was written through";
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(PartPath())));
}

INSTANTIATE_TEST_SUITE_P(Entries, FoundInThePartFilesPlace,
                         ::testing::Values(FoundEntryCase{"SymbolicLink", SymbolicLinkToIt},
                                           FoundEntryCase{"FileWithTwoLinks", SecondLinkToIt},
                                           FoundEntryCase{"AnotherUsersFile", OwnedByAnotherUser}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A FIFO in the part file's place neither holds the download up nor is used.
TEST_F(ContinueFixture, FifoInThePartFilesPlaceDoesNotHoldTheDownload) {
    const std::string content = MakeContent(64 * 1024);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    ASSERT_EQ(::mkfifo(PartPath().c_str(), 0600), 0);

    ExpectSuccess(Download(server.Url(), Folder(), 4));

    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), content);
    EXPECT_TRUE(std::filesystem::is_fifo(PartPath()));
}

// The part file records the address, but never its password.
TEST_F(ContinueFixture, PasswordOfTheAddressIsKeptInNoFile) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    const std::string url =
        "http://reader:s3cretWord@127.0.0.1:" + std::to_string(server.Port()) + "/file.bin";

    StopHalfWay(server, url, 4);

    ASSERT_TRUE(std::filesystem::exists(PartPath()));
    EXPECT_EQ(FilesHolding(Folder(), "s3cretWord"), "");
    EXPECT_THAT(FilesHolding(Folder(), "reader:***@127.0.0.1"), HasSubstr(PartPath()));
    std::size_t nSent = 0;
    ExpectSuccess(RunAgain(server, url, 4, nSent));
    EXPECT_LT(nSent, kSize);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
}

// A continuation that cannot reserve the room it needs (a disk nearly full) keeps the part
// file as it was and says why, with the bytes still missing; once there is room, it continues.
TEST_F(ContinueFixture, ContinuationWithoutRoomKeepsThePartFileAndSaysWhy) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    StopHalfWay(server, server.Url(), 4);
    const std::string kept = ReadFileBytes(PartPath());
    const std::vector<ByteRange> keptRanges = RecordedRanges(PartPath());
    ASSERT_FALSE(keptRanges.empty());
    const std::size_t nGetsBefore = server.GetCount();

    SetNextReservationErrorForTests(ENOSPC);
    const DownloadOutcome refused = Download(server.Url(), Folder(), 4);
    SetNextReservationErrorForTests(0);

    ExpectOneErrorMessage(refused);
    ASSERT_FALSE(refused.messages.empty());
    EXPECT_THAT(
        refused.messages[0].informativeText,
        HasSubstr("磁盘空间不足：需要 " + std::to_string(kSize - BytesIn(keptRanges)) + " 字节"));
    EXPECT_EQ(server.GetCount(), nGetsBefore);
    EXPECT_TRUE(ReadFileBytes(PartPath()) == kept) << "the kept part file was changed";
    ForgetMessages();
    std::size_t nSent = 0;
    ExpectSuccess(RunAgain(server, server.Url(), 4, nSent));
    EXPECT_LT(nSent, kSize);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
}

// A download that finds another version of the file on the server (its first answer cut, the
// next one of a new file) keeps no part file and offers no continuation: what it wrote
// belongs to a file the server no longer has.
TEST_F(ContinueFixture, FileReplacedDuringTheDownloadKeepsNothing) {
    const std::string content = MakeContent(kSize);
    TestHttpServer server(content);
    server.Replace(WithValidators(content, kETag));
    server.Links().SetFaults({Fault::ResetHalfway});
    server.ReplaceAtGet(WithValidators(Inverted(content), "\"v2\""), 1);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 1);

    ExpectOneErrorMessage(outcome);
    ASSERT_FALSE(outcome.messages.empty());
    EXPECT_THAT(outcome.messages[0].informativeText, HasSubstr("服务器上的文件已改变"));
    EXPECT_EQ(ContinuedFromPercent(outcome), std::nullopt);
    EXPECT_EQ(FolderEntries(Folder()), QStringList());
    EXPECT_GE(server.Links().BodyBytesSent(), kSize / 4) << "the first answer brought little";
}

} // namespace continue_download
