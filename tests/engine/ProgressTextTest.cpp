// The progress text for a table of totals: truncated, never rounded.
#include "engine/ProgressText.h"

#include <gtest/gtest.h>

namespace {

struct ProgressCase {
    ULONGLONG nTotal;
    ULONGLONG nFileSize;
    const char* text;
};

class ProgressTable : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTable, ShowsTheTruncatedPercentage) {
    EXPECT_EQ(ProgressText(GetParam().nTotal, GetParam().nFileSize).ToUtf8(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Totals, ProgressTable,
    ::testing::Values(ProgressCase{0, 1000, "下载进度: 0%"}, ProgressCase{9, 1000, "下载进度: 0%"},
                      ProgressCase{505, 1000, "下载进度: 50%"},
                      ProgressCase{999, 1000, "下载进度: 99%"},
                      ProgressCase{999'999, 1'000'000, "下载进度: 99%"},
                      ProgressCase{1000, 1000, "下载进度: 100%"},
                      ProgressCase{1, 3, "下载进度: 33%"}, ProgressCase{2, 3, "下载进度: 66%"},
                      // The fraction is a float: 0.29f is a little below 0.29.
                      ProgressCase{29, 100, "下载进度: 28%"},
                      ProgressCase{2'147'483'647, 2'147'483'647, "下载进度: 100%"},
                      // Past 2^32 bytes: the share along the way, and 100 only when whole,
                      // though the float share of a file one byte short is 1.
                      ProgressCase{2'362'232'012, 4'724'464'025, "下载进度: 50%"},
                      ProgressCase{4'724'464'024, 4'724'464'025, "下载进度: 99%"},
                      ProgressCase{4'724'464'025, 4'724'464'025, "下载进度: 100%"},
                      // An empty file is complete at once.
                      ProgressCase{0, 0, "下载进度: 100%"}));

struct BytesCase {
    ULONGLONG nTotal;
    const char* text;
};

class BytesTable : public ::testing::TestWithParam<BytesCase> {};

// A file whose size is not known shows how much is written.
TEST_P(BytesTable, ShowsTheBytesWritten) {
    EXPECT_EQ(ProgressBytesText(GetParam().nTotal).ToUtf8(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Totals, BytesTable,
                         ::testing::Values(BytesCase{0, "下载进度: 0.0 KiB"},
                                           BytesCase{1536, "下载进度: 1.5 KiB"},
                                           BytesCase{1024 * 1024 - 1, "下载进度: 1024.0 KiB"},
                                           BytesCase{1024 * 1024, "下载进度: 1.0 MiB"},
                                           BytesCase{3'670'016, "下载进度: 3.5 MiB"},
                                           BytesCase{5'368'709'120, "下载进度: 5.0 GiB"}));

} // namespace
