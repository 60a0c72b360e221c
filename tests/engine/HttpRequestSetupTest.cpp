// The proxy the proxy build names to every request object: the program's own on
// 127.0.0.1:8888, and a test's own only while a test asks for it; the same port the program's
// proxy start-up serves.
#include "engine/HttpRequestSetup.h"
#include "platform/proxy/ProxyUse.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalProxyServerTest, IsTheProgramsOwnUnlessATestNamesOne) {
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:8888");
    SetLocalProxyServerForTests(L"127.0.0.1:41234");
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:41234");
    SetLocalProxyServerForTests({});
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:8888");
}

// The program's own proxy, unless a test moves it: the engine sends to 127.0.0.1:8888 and
// ProxyUse serves that same port.
TEST(ProgramProxyTest, EngineAndProxyUseMeetOn8888) {
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:8888");
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:" + std::to_wstring(LocalProxyPort()));
}

} // namespace
