// The scheduler of what is left, driven as connections drive it, on a clock of the test's own.
#include "engine/RangeScheduler.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Clock = RangeScheduler::Clock;
using Kind = RangeScheduler::Work::Kind;
using std::chrono::milliseconds;

constexpr ULONGLONG kMiB = 1024 * 1024;
const Clock::time_point kStart = Clock::now();
// A moment after a piece has been slow for long enough to be judged so.
const Clock::time_point kJudged = kStart + RangeScheduler::kEndGameLag + milliseconds(50);

TryFailure Reset() {
    return {TryFailureKind::Transient, CString(L"连接中断"), {}};
}

// A scheduler of a file of nFileSize bytes, nothing kept, one worker planned per range.
std::unique_ptr<RangeScheduler> Planned(const std::vector<ByteRange>& planned, ULONGLONG nFileSize,
                                        ULONGLONG nMinPiece = RangeScheduler::kMinPiece) {
    return std::make_unique<RangeScheduler>(nFileSize, std::vector<ByteRange>{},
                                            MissingPlan{planned, {}}, nMinPiece);
}

class RangeSchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override { SetRetryPausesForTests(milliseconds(500), milliseconds(5000)); }
};

// A slow piece's back half goes to an idle connection; its owner is then cut at the new end,
// and whatever it brings past it is not its to write.
TEST_F(RangeSchedulerTest, IdleConnectionTakesTheBackHalfOfTheSlowestPiece) {
    const auto pScheduler = Planned({{0, 8 * kMiB - 1}, {8 * kMiB, 10 * kMiB - 1}}, 10 * kMiB);
    RangeScheduler& scheduler = *pScheduler;
    const auto slow = scheduler.ClaimPlanned(0, kStart);
    const auto fast = scheduler.ClaimPlanned(1, kStart);
    scheduler.Receive(slow.nPiece, 0, 1000, kJudged);
    EXPECT_TRUE(scheduler.Receive(fast.nPiece, 8 * kMiB, 2 * kMiB, kStart).bPieceDone);

    const auto back = scheduler.ClaimNext(kJudged + milliseconds(50));

    ASSERT_EQ(back.kind, Kind::Fetch);
    const ULONGLONG nHalf = (8 * kMiB - 1000) / 2;
    EXPECT_EQ(back.range, (ByteRange{8 * kMiB - nHalf, 8 * kMiB - 1}));
    const auto overrun = scheduler.Receive(slow.nPiece, 1000, 8 * kMiB, kStart);
    EXPECT_EQ(overrun.nOffset, 1000U);
    EXPECT_EQ(overrun.nBytes, back.range.nStart - 1000);
    EXPECT_TRUE(overrun.bPieceDone);
}

// A piece its owner brings quickly is left alone, and so is one whose half is below the
// minimum piece: the idle connection waits instead.
TEST_F(RangeSchedulerTest, LeavesQuickPiecesToTheirOwner) {
    const auto pScheduler = Planned({{0, 8 * kMiB - 1}, {8 * kMiB, 8 * kMiB + 9}}, 8 * kMiB + 10);
    RangeScheduler& scheduler = *pScheduler;
    const auto quick = scheduler.ClaimPlanned(0, kStart);
    const auto done = scheduler.ClaimPlanned(1, kStart);
    scheduler.Receive(done.nPiece, 8 * kMiB, 10, kStart);
    scheduler.Leave(done.nPiece);
    scheduler.Receive(quick.nPiece, 0, 7 * kMiB, kJudged);

    EXPECT_EQ(scheduler.ClaimNext(kJudged).kind, Kind::Wait);
}

// The end game: the rest of a stalled piece is asked for again; each byte is written once,
// by whichever copy brings it first, and the slower copy is told to stop. The record counts
// every byte once: the file is whole exactly when its last byte is written.
TEST_F(RangeSchedulerTest, EndGameWritesAndCountsEachByteOnce) {
    const auto pScheduler = Planned({{0, kMiB - 1}}, kMiB, kMiB);
    RangeScheduler& scheduler = *pScheduler;
    const auto first = scheduler.ClaimPlanned(0, kStart);
    const auto WriteClaim = [&scheduler](const RangeScheduler::Claim& claim) {
        return scheduler.Written(claim.nOffset, claim.nBytes);
    };
    WriteClaim(scheduler.Receive(first.nPiece, 0, 1000, kStart));

    const auto second = scheduler.ClaimNext(kJudged);
    ASSERT_EQ(second.kind, Kind::Fetch);
    EXPECT_EQ(second.nPiece, first.nPiece);
    EXPECT_EQ(second.range, (ByteRange{1000, kMiB - 1}));

    const auto firstCopy = scheduler.Receive(first.nPiece, 1000, 500, kStart);
    EXPECT_EQ(firstCopy.nBytes, 500U);
    const auto overlap = scheduler.Receive(second.nPiece, 1000, 800, kStart);
    EXPECT_EQ(overlap.nSkip, 500U);
    EXPECT_EQ(overlap.nOffset, 1500U);
    EXPECT_EQ(overlap.nBytes, 300U);
    // The second copy's bytes reach the file first; the first copy's follow.
    EXPECT_EQ(WriteClaim(overlap), 1300U);
    EXPECT_EQ(WriteClaim(firstCopy), 1800U);
    // A byte written twice (by both copies) still counts once.
    EXPECT_EQ(scheduler.Written(1000, 800), 1800U);
    const auto rest = scheduler.Receive(second.nPiece, 1800, kMiB - 1800, kStart);
    EXPECT_TRUE(rest.bPieceDone);
    const auto late = scheduler.Receive(first.nPiece, 1500, 100, kStart);
    EXPECT_EQ(late.nBytes, 0U);
    EXPECT_TRUE(late.bPieceDone);
    EXPECT_FALSE(scheduler.IsWhole()) << "whole before its last bytes were written";
    EXPECT_EQ(WriteClaim(rest), kMiB);
    EXPECT_TRUE(scheduler.IsWhole());
    EXPECT_EQ(scheduler.WrittenRanges(), (std::vector<ByteRange>{{0, kMiB - 1}}));
}

// What a continued download kept counts as written from the start; the planned pieces are
// the missing ranges, known by their index, and the written ranges join as writes land in
// any order.
TEST_F(RangeSchedulerTest, KeptBytesCountAsWrittenAndWritesJoinThem) {
    RangeScheduler scheduler(200, {{0, 9}, {100, 149}}, MissingPlan{{{10, 99}}, {{150, 199}}});
    EXPECT_EQ(scheduler.WrittenBytes(), 60U);
    EXPECT_EQ(scheduler.PlannedRanges(), (std::vector<AskedRange>{ByteRange{10, 99}}));
    const auto work = scheduler.ClaimPlanned(0, kStart);
    EXPECT_EQ(work.range, (ByteRange{10, 99}));

    EXPECT_EQ(scheduler.Written(150, 10), 70U); // touches 100-149
    EXPECT_EQ(scheduler.Written(5, 20), 85U);   // overlaps 0-9: only 10-24 is new
    EXPECT_EQ(scheduler.Written(300, 0), 85U);
    EXPECT_EQ(scheduler.WrittenRanges(), (std::vector<ByteRange>{{0, 24}, {100, 159}}));
    EXPECT_FALSE(scheduler.IsWhole());
}

// What the file's digest may be computed over as it arrives: the bytes written without a gap
// from the first, none while byte 0 is not.
TEST_F(RangeSchedulerTest, WrittenFromStartEndsAtTheFirstGap) {
    RangeScheduler scheduler(200, {{100, 149}}, MissingPlan{{{0, 99}}, {{150, 199}}});
    EXPECT_EQ(scheduler.WrittenFromStart(), 0U); // kept bytes, but not from byte 0
    scheduler.Written(50, 50);
    EXPECT_EQ(scheduler.WrittenFromStart(), 0U);
    scheduler.Written(0, 20);
    EXPECT_EQ(scheduler.WrittenFromStart(), 20U);
    scheduler.Written(20, 30); // joins 0-19, 50-99 and the kept 100-149
    EXPECT_EQ(scheduler.WrittenFromStart(), 150U);
}

// A file whose size is not known is one piece from its first byte to the body's end; its
// size is the bytes written when that body has ended.
TEST_F(RangeSchedulerTest, OpenPieceEndsWhereItsBodyEnds) {
    RangeScheduler scheduler(std::nullopt, {}, MissingPlan{});
    EXPECT_EQ(scheduler.PlannedRanges(), (std::vector<AskedRange>{AskedRange{0, std::nullopt}}));
    const auto work = scheduler.ClaimPlanned(0, kStart);
    const auto claim = scheduler.Receive(work.nPiece, 0, 5000, kStart);
    EXPECT_EQ(claim.nBytes, 5000U);
    EXPECT_EQ(scheduler.Written(claim.nOffset, claim.nBytes), 5000U);
    EXPECT_FALSE(scheduler.IsWhole());
    EXPECT_EQ(scheduler.FileSize(), std::nullopt);

    scheduler.EndOpenPiece(work.nPiece);

    EXPECT_EQ(scheduler.FileSize(), std::optional<ULONGLONG>(5000));
    EXPECT_TRUE(scheduler.IsWhole());
}

// A reset piece is asked again from the byte where it stopped, after a pause that grows, and
// fails the download after five retries without progress.
TEST_F(RangeSchedulerTest, RetriesFromWhereItStoppedThenGivesUp) {
    const auto pScheduler = Planned({{0, 999}}, 1000);
    RangeScheduler& scheduler = *pScheduler;
    auto work = scheduler.ClaimPlanned(0, kStart);
    scheduler.Receive(work.nPiece, 0, 100, kStart);
    Clock::time_point now = kStart;
    const milliseconds pauses[] = {milliseconds(0), milliseconds(500), milliseconds(1000),
                                   milliseconds(2000), milliseconds(4000)};
    for (const milliseconds pause : pauses) {
        const auto retry = scheduler.Fail(work.nPiece, Reset(), 0, now);
        ASSERT_FALSE(retry.bGiveUp);
        if (pause > milliseconds(0)) {
            EXPECT_EQ(scheduler.ClaimNext(now + pause - milliseconds(1)).kind, Kind::Wait);
        }
        now += pause;
        work = scheduler.ClaimNext(now);
        ASSERT_EQ(work.kind, Kind::Fetch);
        EXPECT_EQ(work.range, (ByteRange{100, 999}));
    }
    const auto last = scheduler.Fail(work.nPiece, Reset(), 0, now);
    EXPECT_TRUE(last.bGiveUp);
    EXPECT_EQ(last.nRetries, 5U);
}

struct RetryCountCase {
    const char* name;
    TryFailureKind kind;
    ULONGLONG nGainedEachTry;
    UINT nTriesBeforeGivingUp; // 0: never within the loop
};

class RetryCounts : public RangeSchedulerTest,
                    public ::testing::WithParamInterface<RetryCountCase> {};

TEST_P(RetryCounts, GiveUpOnlyAfterTheTriesWithoutProgress) {
    const RetryCountCase& c = GetParam();
    const auto pScheduler = Planned({{0, 100 * kMiB}}, 100 * kMiB + 1);
    RangeScheduler& scheduler = *pScheduler;
    auto work = scheduler.ClaimPlanned(0, kStart);
    Clock::time_point now = kStart;
    UINT nTries = 0;
    for (; nTries < 20; ++nTries) {
        scheduler.Receive(work.nPiece, work.range.nStart, c.nGainedEachTry, now);
        if (scheduler.Fail(work.nPiece, {c.kind, CString(L"x"), {}}, c.nGainedEachTry, now)
                .bGiveUp) {
            break;
        }
        now += std::chrono::seconds(10);
        work = scheduler.ClaimNext(now);
    }
    EXPECT_EQ(nTries + 1, c.nTriesBeforeGivingUp == 0 ? 21 : c.nTriesBeforeGivingUp);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RetryCounts,
    ::testing::Values(RetryCountCase{"Resets", TryFailureKind::Transient, 0, 6},
                      RetryCountCase{"Stalls", TryFailureKind::Stalled, 0, 3},
                      RetryCountCase{"ResetsBringingLittle", TryFailureKind::Transient, 1000, 6},
                      RetryCountCase{"ResetsMakingProgress", TryFailureKind::Transient, kMiB, 0},
                      // Alone, a busy server is refused like a failing one.
                      RetryCountCase{"BusyWithNoOneServed", TryFailureKind::Busy, 0, 6}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A 503 to one connection while another is being served costs no try: the piece is free at
// once for the served ones, and the refused connection waits the server's Retry-After.
TEST_F(RangeSchedulerTest, BusyAnswerWhileOthersAreServedIsNoFailure) {
    const auto pScheduler = Planned({{0, 999}, {1000, 1999}}, 2000);
    RangeScheduler& scheduler = *pScheduler;
    const auto served = scheduler.ClaimPlanned(0, kStart);
    const auto refused = scheduler.ClaimPlanned(1, kStart);
    scheduler.Receive(served.nPiece, 0, 10, kStart);
    for (int i = 0; i < 10; ++i) {
        const auto retry = scheduler.Fail(
            refused.nPiece, {TryFailureKind::Busy, CString(L"503"), milliseconds(1000)}, 0, kStart);
        EXPECT_FALSE(retry.bGiveUp);
        EXPECT_EQ(retry.pause, milliseconds(1000));
        const auto again = scheduler.ClaimNext(kStart);
        ASSERT_EQ(again.kind, Kind::Fetch);
        EXPECT_EQ(again.range, (ByteRange{1000, 1999}));
    }
}

struct RetryAfterCase {
    const char* name;
    const wchar_t* value;
    const wchar_t* date;
    milliseconds pause;
};

class RetryAfterTable : public ::testing::TestWithParam<RetryAfterCase> {};

TEST_P(RetryAfterTable, IsHonouredUpToTheLongestPause) {
    SetRetryPausesForTests(kFirstRetryPause, kLongestRetryPause);
    const RetryAfterCase& c = GetParam();
    EXPECT_EQ(ParseRetryAfter(CString(c.value), CString(c.date)), c.pause);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RetryAfterTable,
    ::testing::Values(RetryAfterCase{"Seconds", L"1", L"", milliseconds(1000)},
                      RetryAfterCase{"Blanks", L" 3 ", L"", milliseconds(3000)},
                      RetryAfterCase{"BeyondTheBound", L"120", L"", kLongestRetryPause},
                      RetryAfterCase{"Huge", L"99999999999999999999", L"", kLongestRetryPause},
                      RetryAfterCase{"DateAfterTheAnswer", L"Wed, 09 Dec 2026 10:00:02 GMT",
                                     L"Wed, 09 Dec 2026 10:00:00 GMT", milliseconds(2000)},
                      RetryAfterCase{"DateBeforeTheAnswer", L"Wed, 09 Dec 2026 09:00:00 GMT",
                                     L"Wed, 09 Dec 2026 10:00:00 GMT", milliseconds(0)},
                      RetryAfterCase{"Negative", L"-5", L"", milliseconds(0)},
                      RetryAfterCase{"Garbage", L"soon", L"", milliseconds(0)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
