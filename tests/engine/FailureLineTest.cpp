// The line standard error gets for a failed download: a password in any address it holds,
// the download's or a proxy's, never reaches a terminal or a log.
#include "engine/FailureLine.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char* name;
    const char* text;
    const char* masked;
};

class MaskedPasswords : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedPasswords, AreShownAsStars) {
    EXPECT_EQ(MaskPasswords(CString(QString::fromUtf8(GetParam().text))).ToUtf8(),
              GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MaskedPasswords,
    ::testing::Values(
        MaskCase{"NoUserInfo", "http://example.org/a:b@c", "http://example.org/a:b@c"},
        MaskCase{"UserOnly", "http://anna@example.org/f", "http://anna@example.org/f"},
        MaskCase{"Password", "https://anna:s3cret@example.org/f", "https://anna:***@example.org/f"},
        MaskCase{"AtInPassword", "http://anna:p@ss@example.org:8080/f",
                 "http://anna:***@example.org:8080/f"},
        MaskCase{"EmptyUser", "http://:s3cret@example.org/", "http://:***@example.org/"},
        // A reason may name a proxy as its variable gives it, credentials and all.
        MaskCase{"ProxyInReason", "无法连接：http://bob:pw@proxy.corp:3128 and ftp://c:d@e/",
                 "无法连接：http://bob:***@proxy.corp:3128 and ftp://c:***@e/"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FailureLine, NamesTheAddressAndTheReasonWithoutThePassword) {
    EXPECT_EQ(FailureLine(CString(L"http://anna:s3cret@127.0.0.1:9/f.bin"),
                          CString(L"服务器回答：404 Not Found"))
                  .ToUtf8(),
              "torvane: http://anna:***@127.0.0.1:9/f.bin: 服务器回答：404 Not Found");
}

} // namespace
