// The validators that name the probed version: what a ranged GET asks with, and which
// answers are of that version.
#include "engine/FileVersion.h"
#include "engine/RangeAnswer.h"
#include "tests/engine/FakeResponseHead.h"

#include <gtest/gtest.h>

namespace {

// Checks how the engine turns a probe's validators into an If-Range value, and how it judges an
// answer against them, using hand-made response heads and no server. One table feeds a version to
// IfRangeValue, where an empty result means nothing fit to send. The other puts validators on a
// 206 and expects IsSameVersion and JudgeRangeAnswer to agree. The last test asks for the whole
// file, where a changed version no longer matters.
const wchar_t* const kMonday = L"Mon, 07 Dec 2026 10:00:00 GMT";
const wchar_t* const kMondayASecondLater = L"Mon, 07 Dec 2026 10:00:01 GMT";
const wchar_t* const kTuesdayAnswer = L"Tue, 08 Dec 2026 10:00:00 GMT";

struct IfRangeCase {
    // Ends up in the test's name, so GoogleTest needs it unique in its table and made of letters,
    // digits or underscores.
    const char* name;
    FileVersion version; // ETag, Last-Modified, the answer's Date
    CString strIfRange;
};

class IfRangeTable : public ::testing::TestWithParam<IfRangeCase> {};

TEST_P(IfRangeTable, SendsOnlyAValidatorInTheFormTheRfcDefines) {
    EXPECT_EQ(IfRangeValue(GetParam().version).ToUtf8(), GetParam().strIfRange.ToUtf8());
}

// A date qualifies only when strictly older than the answer's Date: 10:00:00 is sent against
// 10:00:01 but not against 10:00:00, since the file could change again within that second. An ETag
// that is weak or malformed also blocks the date beside it, which alone would be sent, as
// StrongDate shows.
INSTANTIATE_TEST_SUITE_P(
    Versions, IfRangeTable,
    ::testing::Values(
        IfRangeCase{"StrongETag", {L"\"v1\"", kMonday, kTuesdayAnswer}, L"\"v1\""},
        IfRangeCase{"StrongETagOnly", {L"\"v1\"", L"", L""}, L"\"v1\""},
        IfRangeCase{"EmptyStrongETag", {L"\"\"", L"", L""}, L"\"\""},
        IfRangeCase{"WeakETagWithADate", {L"W/\"v1\"", kMonday, kTuesdayAnswer}, L""},
        IfRangeCase{"WeakETagOnly", {L"W/\"v1\"", L"", L""}, L""},
        // As Ruby's WEBrick sends it; a date beside it is not used either.
        IfRangeCase{"UnquotedETag", {L"a82808-100007-6b22d4fd", kMonday, kTuesdayAnswer}, L""},
        IfRangeCase{"UnclosedETag", {L"\"v1", L"", L""}, L""},
        IfRangeCase{"ETagWithAQuoteInside", {L"\"v\"1\"", L"", L""}, L""},
        IfRangeCase{"ETagWithASpace", {L"\"v 1\"", L"", L""}, L""},
        IfRangeCase{"ETagBeyondAscii", {L"\"v\u00E91\"", L"", L""}, L""},
        IfRangeCase{"StrongDate", {L"", kMonday, kTuesdayAnswer}, kMonday},
        IfRangeCase{"DateASecondOlder", {L"", kMonday, kMondayASecondLater}, kMonday},
        IfRangeCase{"DateEqualToDate", {L"", kMonday, kMonday}, L""},
        IfRangeCase{"DateLaterThanDate", {L"", kTuesdayAnswer, kMonday}, L""},
        IfRangeCase{"NoDate", {L"", kMonday, L""}, L""},
        IfRangeCase{"UnreadableDate", {L"", L"yesterday", kTuesdayAnswer}, L""},
        IfRangeCase{"Neither", {L"", L"", L""}, L""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct VersionCase {
    const char* name;
    FileVersion probed;
    FakeResponseHead::Headers answer; // beside the exact Content-Range
    bool bSameVersion;
};

class VersionTable : public ::testing::TestWithParam<VersionCase> {};

// Bytes 100 to 199 of a file of 1000: taken only from the version the probe saw.
TEST_P(VersionTable, TakesAPartOnlyFromTheProbedVersion) {
    const VersionCase& c = GetParam();
    // A copy, since the parameter is const. With the range always the one asked for, only the
    // validators can change the verdict.
    FakeResponseHead::Headers headers = c.answer;
    headers["Content-Range"] = "bytes 100-199/1000";
    const FakeResponseHead head(206, headers);
    EXPECT_EQ(IsSameVersion(head, c.probed), c.bSameVersion);
    // Both ends of a ByteRange count, so 100 to 199 allows 100 bytes; -1 marks an answer whose
    // body is refused.
    EXPECT_EQ(JudgeRangeAnswer(head, ByteRange{100, 199}, ProbedFile::WithRanges(1000, c.probed))
                  .BodyAllowance(),
              c.bSameVersion ? 100 : -1);
}

const FileVersion kProbed{L"\"v1\"", kMonday, L""};
const char* const kTuesday = "Tue, 08 Dec 2026 10:00:00 GMT";

// A validator is compared only when both sides have one: ProbeHadOnlyADate accepts "v2" because
// the probe saw no ETag. One mismatch is enough to refuse, even beside a matching ETag. The W/
// prefix is ignored here, although a weak ETag is never sent in If-Range.
INSTANTIATE_TEST_SUITE_P(
    Answers, VersionTable,
    ::testing::Values(
        VersionCase{"SameValidators",
                    kProbed,
                    {{"ETag", "\"v1\""}, {"Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT"}},
                    true},
        VersionCase{"NoValidators", kProbed, {}, true},
        VersionCase{"SameETagOnly", kProbed, {{"ETag", "\"v1\""}}, true},
        VersionCase{"OtherETag", kProbed, {{"ETag", "\"v2\""}}, false},
        VersionCase{"OtherDate", kProbed, {{"Last-Modified", kTuesday}}, false},
        VersionCase{
            "SameETagOtherDate", kProbed, {{"ETag", "\"v1\""}, {"Last-Modified", kTuesday}}, false},
        VersionCase{"WeakenedETag", kProbed, {{"ETag", "W/\"v1\""}}, true},
        VersionCase{"OtherWeakETag", {L"W/\"v1\"", L"", L""}, {{"ETag", "W/\"v2\""}}, false},
        VersionCase{"ProbeHadNone",
                    {L"", L"", L""},
                    {{"ETag", "\"v2\""}, {"Last-Modified", kTuesday}},
                    true},
        VersionCase{"ProbeHadOnlyADate", {L"", kMonday, L""}, {{"ETag", "\"v2\""}}, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// One connection asks for the whole file: an answer of a newer version holds it whole.
TEST(WholeFileVersion, IsTakenFromANewerVersion) {
    // Covers all 1000 bytes, so nothing from another version can be mixed in; "v2" is accepted
    // here although the probe saw "v1".
    const ByteRange wholeFile{0, 999};
    const ProbedFile probed = ProbedFile::WithRanges(1000, kProbed);
    EXPECT_EQ(
        JudgeRangeAnswer(FakeResponseHead(200, {{"Content-Length", "1000"}, {"ETag", "\"v2\""}}),
                         wholeFile, probed)
            .BodyAllowance(),
        1000);
    EXPECT_EQ(JudgeRangeAnswer(FakeResponseHead(206, {{"Content-Range", "bytes 0-999/1000"},
                                                      {"ETag", "\"v2\""}}),
                               wholeFile, probed)
                  .BodyAllowance(),
              1000);
}

} // namespace
