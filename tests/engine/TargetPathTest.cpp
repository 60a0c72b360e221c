// File names from URLs, as the target path's last part.
#include "engine/TargetPath.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const wchar_t* url;
    const wchar_t* name;
};

class FileNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameTable, TakesTheTextAfterTheLastSlash) {
    EXPECT_EQ(FileNameFromUrl(GetParam().url).ToUtf8(), CString(GetParam().name).ToUtf8());
}

INSTANTIATE_TEST_SUITE_P(Urls, FileNameTable,
                         ::testing::Values(NameCase{L"http://h/a/b.zip", L"b.zip"},
                                           NameCase{L"http://h/get?f=a/b&x=1", L"b&x=1"},
                                           NameCase{L"http://h/dl?id=7", L"dl?id=7"},
                                           NameCase{L"http://h/dir/", L""},
                                           NameCase{L"noslash", L"noslash"}));

} // namespace
