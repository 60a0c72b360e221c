// File names from URLs, as the target path's last part.
#include "engine/TargetPath.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const wchar_t* url;
    const wchar_t* name;
};

class FileNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameTable, TakesTheDecodedTextAfterTheLastSlash) {
    EXPECT_EQ(FileNameFromUrl(GetParam().url).ToUtf8(), CString(GetParam().name).ToUtf8());
}

INSTANTIATE_TEST_SUITE_P(
    Urls, FileNameTable,
    ::testing::Values(
        NameCase{L"http://h/a/b.zip", L"b.zip"}, NameCase{L"http://h/get?f=a/b&x=1", L"b&x=1"},
        NameCase{L"http://h/dl?id=7", L"dl?id=7"}, NameCase{L"http://h/dir/", L""},
        NameCase{L"noslash", L"noslash"},
        // Pasted from a browser, or typed as shown there.
        NameCase{L"http://h/%E4%B8%AD%E6%96%87.zip", L"中文.zip"},
        NameCase{L"http://h/中文.zip", L"中文.zip"}, NameCase{L"http://h/a%20b.zip", L"a b.zip"},
        // Not a file name once decoded: kept as typed.
        NameCase{L"http://h/a%2Fb.zip", L"a%2Fb.zip"}, NameCase{L"http://h/a%00b", L"a%00b"},
        NameCase{L"http://h/%FF.zip", L"%FF.zip"},
        // A control character once decoded: kept as typed.
        NameCase{L"http://h/a%0Ab.zip", L"a%0Ab.zip"},
        NameCase{L"http://h/a%0D%0Ab.zip", L"a%0D%0Ab.zip"},
        NameCase{L"http://h/%1B%5B31mred.zip", L"%1B%5B31mred.zip"},
        NameCase{L"http://h/a%09b.zip", L"a%09b.zip"}, NameCase{L"http://h/a%7Fb", L"a%7Fb"},
        NameCase{L"http://h/a%01b", L"a%01b"}, NameCase{L"http://h/a%1Fb", L"a%1Fb"},
        NameCase{L"http://h/a%C2%85b.zip", L"a%C2%85b.zip"}, // NEL
        NameCase{L"http://h/a%C2%9Bb.zip", L"a%C2%9Bb.zip"}, // the 8-bit escape
        NameCase{L"http://h/%E4%B8%AD%0A.zip", L"%E4%B8%AD%0A.zip"},
        // Printable neighbours of the control characters still decode.
        NameCase{L"http://h/a%7Eb%20c.zip", L"a~b c.zip"},
        NameCase{L"http://h/a%C2%A0b.zip", L"a\u00A0b.zip"}));

} // namespace
