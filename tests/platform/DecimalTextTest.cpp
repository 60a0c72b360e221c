// The one strict decimal reading behind the header value, the dialog's number field and the
// bench's thread count.
#include "platform/core/DecimalText.h"

#include <QString>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

constexpr UINT kUintMax = std::numeric_limits<UINT>::max();

struct DecimalCase {
    const char16_t* text;
    UINT nMax;
    std::optional<UINT> nExpected;
};

void PrintTo(const DecimalCase& decimalCase, std::ostream* os) {
    *os << '"' << QString::fromUtf16(decimalCase.text).toStdString() << "\" up to "
        << decimalCase.nMax;
}

class DecimalTable : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTable, TakesOnlyPlainDigitsUpToTheMaximum) {
    EXPECT_EQ(ParseDecimal(GetParam().text, GetParam().nMax), GetParam().nExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DecimalTable,
    ::testing::Values(
        DecimalCase{u"0", 10, 0}, DecimalCase{u"7", 10, 7}, DecimalCase{u"007", 10, 7},
        DecimalCase{u"10", 10, 10}, DecimalCase{u"11", 10, std::nullopt},
        DecimalCase{u"100", 10, std::nullopt}, DecimalCase{u"2147483647", 2147483647, 2147483647},
        DecimalCase{u"2147483648", 2147483647, std::nullopt},
        DecimalCase{u"4294967295", kUintMax, kUintMax},
        DecimalCase{u"4294967296", kUintMax, std::nullopt},
        DecimalCase{u"18446744073709551626", kUintMax, std::nullopt},
        DecimalCase{u"", kUintMax, std::nullopt}, DecimalCase{u" 5", kUintMax, std::nullopt},
        DecimalCase{u"5 ", kUintMax, std::nullopt}, DecimalCase{u"1 2", kUintMax, std::nullopt},
        DecimalCase{u"+5", kUintMax, std::nullopt}, DecimalCase{u"-5", kUintMax, std::nullopt},
        DecimalCase{u"12abc", kUintMax, std::nullopt}, DecimalCase{u"0x1F", kUintMax, std::nullopt},
        DecimalCase{u"1.0", kUintMax, std::nullopt},
        // Digits of other scripts (fullwidth, Arabic-Indic) are digits to Qt, not to a header.
        DecimalCase{u"\uFF15", kUintMax, std::nullopt},
        DecimalCase{u"\u0663", kUintMax, std::nullopt}));

// The 8-bit reading (system files) up to the full 64-bit range, where a digit more overflows.
TEST(DecimalText, Reads64BitValuesUpToTheMaximum) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(ParseDecimal(std::string_view("18446744073709551615"), kMax), kMax);
    EXPECT_EQ(ParseDecimal(std::string_view("18446744073709551616"), kMax), std::nullopt);
    EXPECT_EQ(ParseDecimal(std::string_view("184467440737095516150"), kMax), std::nullopt);
    EXPECT_EQ(ParseDecimal(std::string_view("1000"), 999), std::nullopt);
    EXPECT_EQ(ParseDecimal(std::string_view("12 kB"), kMax), std::nullopt);
}

} // namespace
