// The proxy the proxy build names to every request object: the program's own on
// 127.0.0.1:8888, and a test's own only while a test asks for it.
#include "engine/HttpRequestSetup.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalProxyServerTest, IsTheProgramsOwnUnlessATestNamesOne) {
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:8888");
    SetLocalProxyServerForTests(L"127.0.0.1:41234");
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:41234");
    SetLocalProxyServerForTests({});
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:8888");
}

} // namespace
