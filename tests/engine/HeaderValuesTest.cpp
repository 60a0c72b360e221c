// Strict readings of Content-Length and Content-Range.
#include "engine/HeaderValues.h"

#include <gtest/gtest.h>

namespace {

// Feeds raw header text to ParseContentLength and IsContentRange and compares the results with
// fixed expectations. The first returns the size, or -1 for text it refuses, which keeps a valid 0
// distinct from a failure. The second says whether the text names exactly the first byte, last
// byte and total it is given.
struct LengthCase {
    const wchar_t* value;
    LONGLONG nExpected;
};

class ContentLengthTable : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ContentLengthTable, ParsesOnlyPlainSizesBelow2To63) {
    EXPECT_EQ(ParseContentLength(GetParam().value), GetParam().nExpected);
}

// The large values expose cut or wrapped numbers: 4294967306 is 2^32 + 10 and 18446744073709551626
// is 2^64 + 10, so either would pass for 10 if its high bits were lost. 9223372036854775807 is the
// largest LONGLONG; one more gives -1.
INSTANTIATE_TEST_SUITE_P(
    Values, ContentLengthTable,
    ::testing::Values(LengthCase{L"0", 0}, LengthCase{L"1234", 1234}, LengthCase{L" 42 ", 42},
                      LengthCase{L"2147483647", 2147483647}, LengthCase{L"2147483648", 2147483648},
                      LengthCase{L"4294967306", 4294967306},
                      LengthCase{L"9223372036854775807", 9223372036854775807},
                      LengthCase{L"9223372036854775808", -1},
                      LengthCase{L"18446744073709551626", -1}, LengthCase{L"４２", -1},
                      LengthCase{L"", -1}, LengthCase{L"abc", -1}, LengthCase{L"-5", -1},
                      LengthCase{L"+5", -1}, LengthCase{L"12abc", -1}, LengthCase{L"1 2", -1}));

struct RangeCase {
    const wchar_t* value;
    bool bExpected;
};

class ContentRangeTable : public ::testing::TestWithParam<RangeCase> {};

// Asked: bytes 4 to 7 of a 10-byte file.
TEST_P(ContentRangeTable, AcceptsOnlyTheRangeAskedFor) {
    EXPECT_EQ(IsContentRange(GetParam().value, 4, 7, 10), GetParam().bExpected);
}

// Case of the unit and outer blanks are forgiven, but an unknown total ("*") is refused even when
// the offsets match.
INSTANTIATE_TEST_SUITE_P(
    Values, ContentRangeTable,
    ::testing::Values(RangeCase{L"bytes 4-7/10", true}, RangeCase{L"Bytes 4-7/10", true},
                      RangeCase{L" bytes 4-7/10 ", true}, RangeCase{L"bytes 5-8/10", false},
                      RangeCase{L"bytes 4-6/10", false}, RangeCase{L"bytes 4-7/11", false},
                      RangeCase{L"bytes 4-7/*", false}, RangeCase{L"bytes */10", false},
                      RangeCase{L"bytes 4-7", false}, RangeCase{L"items 4-7/10", false},
                      RangeCase{L"bytes -4-7/10", false}, RangeCase{L"", false}));

// Offsets past 2^32 are read whole, never wrapped to the 32-bit range they would alias.
TEST(ContentRange, ReadsOffsetsPast2To32) {
    // Each number is 2^32 more than 0, 9 and 10, so a 32-bit reading would match the second call.
    const CString strValue(L"bytes 4294967296-4294967305/4294967306");
    EXPECT_TRUE(IsContentRange(strValue, 4'294'967'296, 4'294'967'305, 4'294'967'306));
    EXPECT_FALSE(IsContentRange(strValue, 0, 9, 10));
}

} // namespace
