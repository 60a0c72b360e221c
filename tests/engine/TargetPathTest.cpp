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
        NameCase{L"http://h/a%C2%A0b.zip", L"a\u00A0b.zip"},
        // A "%" that begins no escape: the whole name as typed, its valid escapes too.
        NameCase{L"http://h/100%pure.zip", L"100%pure.zip"},
        NameCase{L"http://h/%2.%2.", L"%2.%2."},
        NameCase{L"http://h/100%pure%20a.zip", L"100%pure%20a.zip"},
        // Bytes that are not whole UTF-8: a Latin-1 name, a sequence cut short.
        NameCase{L"http://h/caf%E9", L"caf%E9"}, NameCase{L"http://h/%E4%B8", L"%E4%B8"},
        // A name that would stand for a folder once decoded.
        NameCase{L"http://h/%2e%2e", L"%2e%2e"}, NameCase{L"http://h/%2E", L"%2E"},
        NameCase{L"http://h/%2E.", L"%2E."},
        // Characters that make a name read as another, or break it into lines.
        NameCase{L"http://h/evil%E2%80%AEfdp.exe", L"evil%E2%80%AEfdp.exe"}, // U+202E
        NameCase{L"http://h/a%E2%80%AAb", L"a%E2%80%AAb"},                   // U+202A
        NameCase{L"http://h/a%E2%81%A6b", L"a%E2%81%A6b"},                   // U+2066
        NameCase{L"http://h/a%E2%81%A9b", L"a%E2%81%A9b"},                   // U+2069
        NameCase{L"http://h/a%E2%80%A8b", L"a%E2%80%A8b"},                   // U+2028
        NameCase{L"http://h/a%E2%80%A9b", L"a%E2%80%A9b"},                   // U+2029
        // No hidden file: leading dots go, whether typed or decoded; only dots leave nothing.
        NameCase{L"http://h/.bashrc", L"bashrc"}, NameCase{L"http://h/%2Eprofile", L"profile"},
        NameCase{L"http://h/..%2E.x", L"x"}, NameCase{L"http://h/...", L""},
        NameCase{L"http://h/a.b.", L"a.b."},
        // Invisible characters, raw or decoded, each become "_".
        NameCase{L"http://h/evil\u202Efdp.exe", L"evil_fdp.exe"},
        NameCase{L"http://h/a\u2028b", L"a_b"},
        NameCase{L"http://h/evil%E2%80%8Fgpj.exe", L"evil_gpj.exe"}, // U+200F
        NameCase{L"http://h/a%E2%80%8Bb", L"a_b"},                   // U+200B
        NameCase{L"http://h/a%EF%BB%BFb.txt", L"a_b.txt"},           // U+FEFF
        NameCase{L"http://h/%EF%BB%BFa.txt", L"_a.txt"},
        NameCase{L"http://h/a%F3%A0%80%81b", L"a_b"}, // U+E0001, beyond 16 bits
        NameCase{L"http://h/.%E2%80%8B.x", L"_.x"}));

struct UsableCase {
    const wchar_t* name;
    bool bUsable;
};

class UsableNameTable : public ::testing::TestWithParam<UsableCase> {};

TEST_P(UsableNameTable, RefusesOnlyTheNamesOfFolders) {
    EXPECT_EQ(IsUsableFileName(GetParam().name), GetParam().bUsable);
}

INSTANTIATE_TEST_SUITE_P(Names, UsableNameTable,
                         ::testing::Values(UsableCase{L"", false}, UsableCase{L".", false},
                                           UsableCase{L"..", false}, UsableCase{L"...", true},
                                           UsableCase{L".a", true}, UsableCase{L"a.", true},
                                           UsableCase{L"%2e%2e", true}));

} // namespace
