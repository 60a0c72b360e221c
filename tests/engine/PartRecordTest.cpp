// The record of a kept part file, and the written ranges it is made from: a record torn by a
// crash, garbled or describing another file is no record, and one that cannot hold every
// range claims fewer bytes, never more.
#include "engine/PartRecord.h"

#include <gtest/gtest.h>

namespace {

constexpr ULONGLONG kFileSize = 1000;

PartRecord Sample(std::vector<ByteRange> written = {{0, 99}, {500, 599}}) {
    return {CString(L"http://user:***@example.org/file.bin"), kFileSize, CString(L"\"v1\""),
            std::move(written)};
}

// The record's bytes at the part file's end, with slot i holding slots[i] (empty: zeros).
QByteArray Trailer(const QByteArray& first, const QByteArray& second) {
    QByteArray bytes(static_cast<qsizetype>(kRecordTrailerBytes), '\0');
    bytes.replace(0, first.size(), first);
    bytes.replace(static_cast<qsizetype>(kRecordSlotBytes), second.size(), second);
    return bytes;
}

TEST(PartRecord, TheNewerSlotWhoseChecksumHoldsIsTheRecord) {
    const PartRecord older = Sample({{0, 99}});
    const PartRecord newer = Sample({{0, 299}});
    const QByteArray olderSlot = EncodeRecordSlot(older, 2);
    const QByteArray newerSlot = EncodeRecordSlot(newer, 3);

    const auto both = DecodeRecord(Trailer(olderSlot, newerSlot), kFileSize);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->record, newer);
    EXPECT_EQ(both->nSequence, 3U);

    // The newer one torn half way through its write: the older one stands.
    const auto torn =
        DecodeRecord(Trailer(olderSlot, newerSlot.first(newerSlot.size() / 2)), kFileSize);
    ASSERT_TRUE(torn.has_value());
    EXPECT_EQ(torn->record, older);
}

struct BrokenCase {
    const char* name;
    QByteArray (*trailer)();
};

QByteArray NoSlotWritten() {
    return Trailer({}, {});
}

QByteArray EveryByteOfBothSlotsChecked() {
    QByteArray slot = EncodeRecordSlot(Sample(), 1);
    slot[40] = static_cast<char>(slot[40] ^ 0x01); // one bit of the address
    return Trailer(slot, slot);
}

QByteArray RecordOfAnotherSize() {
    PartRecord record = Sample();
    record.nFileSize = kFileSize + 1;
    return Trailer(EncodeRecordSlot(record, 1), {});
}

// A record whose checksum holds, as anyone can make one, claiming bytes past the file's end.
QByteArray RangePastTheEnd() {
    return Trailer(EncodeRecordSlot(Sample({{900, kFileSize}}), 1), {});
}

QByteArray OverlappingRanges() {
    return Trailer(EncodeRecordSlot(Sample({{0, 99}, {50, 199}}), 1), {});
}

QByteArray CutShort() {
    return Trailer(EncodeRecordSlot(Sample(), 1), {}).chopped(1);
}

class BrokenRecord : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenRecord, IsNoRecord) {
    EXPECT_FALSE(DecodeRecord(GetParam().trailer(), kFileSize).has_value());
}

INSTANTIATE_TEST_SUITE_P(Records, BrokenRecord,
                         ::testing::Values(BrokenCase{"NoSlotWritten", NoSlotWritten},
                                           BrokenCase{"BitFlippedInBothSlots",
                                                      EveryByteOfBothSlotsChecked},
                                           BrokenCase{"AnotherSize", RecordOfAnotherSize},
                                           BrokenCase{"RangePastTheEnd", RangePastTheEnd},
                                           BrokenCase{"OverlappingRanges", OverlappingRanges},
                                           BrokenCase{"CutShort", CutShort}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A slot holds thousands of ranges; past that, the largest are kept, in the file's order.
TEST(PartRecord, FullSlotClaimsTheLargestRangesOnly) {
    const std::size_t nCapacity = RecordRangeCapacity(Sample());
    EXPECT_GE(nCapacity, 1000U);
    EXPECT_EQ(LargestRanges({{0, 9}, {20, 22}, {30, 59}, {70, 71}}, 2),
              (std::vector<ByteRange>{{0, 9}, {30, 59}}));

    PartRecord full = Sample({});
    for (ULONGLONG i = 0; i < nCapacity; ++i) {
        full.written.push_back({2 * i, 2 * i});
    }
    full.nFileSize = 2 * nCapacity;
    const QByteArray slot = EncodeRecordSlot(full, 1);
    EXPECT_LE(slot.size(), static_cast<qsizetype>(kRecordSlotBytes));
    const auto decoded = DecodeRecord(Trailer(slot, {}), full.nFileSize);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->record.written.size(), nCapacity);
}

TEST(PartRecord, AddressTooLongForASlotLeavesNoRoomForRanges) {
    PartRecord record = Sample();
    record.strAddress =
        CString(QString(static_cast<qsizetype>(kRecordSlotBytes), QLatin1Char('a')));
    EXPECT_EQ(RecordRangeCapacity(record), 0U);
}

} // namespace
