// The writer of one try's bytes, against a real file and the download's record: what the
// record claims is on the file, and a connection let go for another that carries the whole
// file stays let go.
#include "engine/RangeWriter.h"
#include "engine/DownloadState.h"
#include "engine/RangeScheduler.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = RangeScheduler::Clock;

constexpr ULONGLONG kSize = 4000;

class RangeWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_segment.nDownloadId = BeginDownload();
        m_segment.file = ProbedFile::WithRanges(kSize, {});
        m_segment.pFile = std::make_shared<CFile>();
        ASSERT_TRUE(m_segment.pFile->Open(CString(m_dir.filePath(QStringLiteral("file.bin"))),
                                          CFile::kUnnamedPart));
        m_segment.pFile->SetLength(kSize);
        m_segment.pScheduler = std::make_shared<RangeScheduler>(
            kSize, std::vector<ByteRange>{}, MissingPlan{{{0, 1999}, {2000, 3999}}, {}});
    }
    void TearDown() override {
        SetNextWriteErrorForTests(0);
        EndDownload(m_segment.nDownloadId);
    }

    RangeScheduler& Scheduler() { return *m_segment.pScheduler; }

    QTemporaryDir m_dir;
    SegmentParam m_segment;
    const std::vector<BYTE> m_bytes = std::vector<BYTE>(1000, 'x');
};

// A write the file refuses (a full disk) leaves its bytes out of the record and the total:
// a part file's record must never claim a byte that is not on the disk.
TEST_F(RangeWriterTest, RecordClaimsOnlyWhatTheFileTook) {
    const auto work = Scheduler().ClaimPlanned(0, Clock::now());
    RangeWriter writer(m_segment, work.nPiece, work.range);
    ASSERT_TRUE(writer.Take(m_bytes.data(), m_bytes.size()));
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(Scheduler().WrittenRanges(), (std::vector<ByteRange>{{0, 999}}));

    ASSERT_TRUE(writer.Take(m_bytes.data(), m_bytes.size()));
    SetNextWriteErrorForTests(ENOSPC);
    EXPECT_FALSE(writer.Flush());

    EXPECT_EQ(writer.OsError(), ENOSPC);
    EXPECT_EQ(Scheduler().WrittenRanges(), (std::vector<ByteRange>{{0, 999}}));
    EXPECT_EQ(Scheduler().WrittenBytes(), 1000U);
    EXPECT_EQ(g_nDownloaded.load(), 1000U);
}

// A worker left over from a download that has ended neither writes nor counts.
TEST_F(RangeWriterTest, WriterOfAnEndedDownloadWritesNothing) {
    const auto work = Scheduler().ClaimPlanned(1, Clock::now());
    RangeWriter writer(m_segment, work.nPiece, work.range);
    ASSERT_TRUE(writer.Take(m_bytes.data(), m_bytes.size()));
    EndDownload(m_segment.nDownloadId);

    EXPECT_FALSE(writer.Flush());

    EXPECT_EQ(writer.OsError(), 0);
    EXPECT_EQ(Scheduler().WrittenBytes(), 0U);
}

// How a connection comes to be let go for another that carries the whole file: at its own
// answer's headers, or by the request's look at whether to stop before that answer came.
struct LetGoCase {
    const char* name;
    bool (*letGo)(RangeWriter& writer); // true when the connection was let go
};

class ConnectionLetGoForACarrier : public RangeWriterTest,
                                   public ::testing::WithParamInterface<LetGoCase> {};

// A server that ignores ranges answers two connections with the whole file: the first carries
// the download and the second is let go. When the carrier's answer is then cut, before the
// second has judged its own stop, that stop is still no failure of its own: the piece is
// asked again, not the download failed.
TEST_P(ConnectionLetGoForACarrier, StaysLetGoWhenTheCarrierIsCut) {
    const auto first = Scheduler().ClaimPlanned(0, Clock::now());
    const auto second = Scheduler().ClaimPlanned(1, Clock::now());
    RangeWriter carrier(m_segment, first.nPiece, first.range);
    RangeWriter other(m_segment, second.nPiece, second.range);
    ASSERT_TRUE(carrier.TakeWholeFile());
    ASSERT_TRUE(GetParam().letGo(other));

    Scheduler().Fail(first.nPiece, {TryFailureKind::Transient, CString(L"连接中断"), {}}, 0,
                     Clock::now());

    EXPECT_TRUE(other.IsNoLongerNeeded());
}

INSTANTIATE_TEST_SUITE_P(
    RangeWriterTest, ConnectionLetGoForACarrier,
    ::testing::Values(
        LetGoCase{"AtItsHeaders", [](RangeWriter& writer) { return !writer.TakeWholeFile(); }},
        LetGoCase{"BeforeItsAnswer", [](RangeWriter& writer) { return writer.ShouldStop(); }}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
