// Whose proxy on this machine a request goes through. Any user may listen on 127.0.0.1; the
// request object set to use a proxy there connects only when the listener is this user's,
// root's or a system account's. Another user's listener (a child that drops to another uid)
// gets no byte of the request, wherever it listens, and one line on standard error names it.
// Without that check in place no listener gets a byte, and the request says the check is
// missing.
#include "platform/core/ProxyHooks.h"
#include "platform/core/WinHttpRequest.h"
#include "platform/proxy/ListenerTrust.h"
#include "platform/proxy/LocalProxy.h"
#include "tests/support/StrangerListener.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unistd.h>

namespace {

constexpr char kForged[] = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-5/6\r\n"
                           "ETag: \"origin\"\r\nContent-Length: 6\r\n\r\nforged";
constexpr char kRefusing[] = "HTTP/1.0 403 Filtered\r\nContent-Length: 0\r\n\r\n";

// Who holds the proxy's port, where, answering what, and whether the request goes there.
struct HolderCase {
    const char* name;
    const char* address;
    uid_t owner; // 0: this test's own user, root
    const char* answer;
    bool bUsed;
    bool bAccepts = true;
};

// What one request through a holder's port did.
struct Exchange {
    std::optional<HRESULT> error;
    std::string description; // the request's own words for its failure
    std::string said;        // on standard error
    std::string received;    // by the holder
};

Exchange SendThrough(StrangerListener& holder) {
    const std::string proxy = "127.0.0.1:" + std::to_string(holder.Port());
    IWinHttpRequestPtr pHttpReq;
    EXPECT_EQ(pHttpReq.CreateInstance(CLSID_WinHttpRequest), S_OK);
    pHttpReq->SetProxy(HTTPREQUEST_PROXYSETTING_PROXY,
                       std::wstring(proxy.begin(), proxy.end()).c_str());
    pHttpReq->Open(L"GET", L"http://origin.invalid/file.bin?token=t0ken");
    pHttpReq->SetRequestHeader(L"Range", L"bytes=0-5");

    ::testing::internal::CaptureStderr();
    Exchange exchange;
    try {
        pHttpReq->Send();
    } catch (const _com_error& e) {
        exchange.error = e.Error();
        exchange.description = pHttpReq->ErrorDescription(e.Error()).ToUtf8();
    }
    exchange.said = ::testing::internal::GetCapturedStderr();
    exchange.received = holder.Received();
    return exchange;
}

class ProxyHolders : public ::testing::TestWithParam<HolderCase> {
  protected:
    // The program installs the proxy's policy at start-up.
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        InstallProxyPolicy();
    }
    void TearDown() override {
        SetProxyHooks({});
        CoUninitialize();
    }
};

TEST_P(ProxyHolders, AreUsedOnlyWhenTrusted) {
    StrangerListener holder(GetParam().address, GetParam().owner, GetParam().answer,
                            GetParam().bAccepts);
    const std::string proxy = "127.0.0.1:" + std::to_string(holder.Port());
    const Exchange exchange = SendThrough(holder);

    if (GetParam().bUsed) {
        EXPECT_EQ(exchange.error, std::nullopt);
        EXPECT_NE(exchange.received.find("GET http://origin.invalid/file.bin?token=t0ken"),
                  std::string::npos)
            << exchange.received;
        EXPECT_EQ(exchange.said, "");
        return;
    }
    const std::string why = proxy + " is held by " + DescribeUser(GetParam().owner) +
                            ", not by this user, root or a system account; nothing is sent "
                            "there, and downloads through it fail";
    EXPECT_EQ(exchange.error, HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT));
    EXPECT_EQ(exchange.received, "") << "the stranger got the request";
    EXPECT_EQ(exchange.description, why);
    EXPECT_EQ(exchange.said, "torvane: " + why + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ProxyHolders,
    ::testing::Values(
        HolderCase{"StrangerRefusing", "127.0.0.1", StrangerListener::kStranger, kRefusing, false},
        HolderCase{"StrangerForging", "127.0.0.1", StrangerListener::kStranger, kForged, false},
        HolderCase{"StrangerForgingOnAnyIpv4", "0.0.0.0", StrangerListener::kStranger, kForged,
                   false},
        HolderCase{"StrangerForgingOnAnyIpv6", "::", StrangerListener::kStranger, kForged, false},
        HolderCase{"StrangerForgingOnMappedLoopback", "::ffff:127.0.0.1", 65534, kForged, false},
        // Its connections wait in its queue, where some kernels list them as root's.
        HolderCase{"StrangerNeverAccepting", "127.0.0.1", StrangerListener::kStranger, kForged,
                   false, false},
        HolderCase{"Ours", "127.0.0.1", 0, kForged, true},
        HolderCase{"OursOnAnyIpv6", "::", 0, kForged, true}),
    [](const ::testing::TestParamInfo<HolderCase>& param) { return param.param.name; });

// A program, a tool or a test that sends through a proxy without installing the policy:
// nothing reaches the listener, whoever's it is, and the request says the check is missing.
class UncheckedProxyHolders : public ::testing::TestWithParam<uid_t> {
  protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

TEST_P(UncheckedProxyHolders, GetNothing) {
    SetProxyHooks({});
    StrangerListener holder("127.0.0.1", GetParam(), kForged);
    const Exchange exchange = SendThrough(holder);
    EXPECT_EQ(exchange.error, HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT));
    EXPECT_EQ(exchange.received, "") << "a listener no one checked got the request";
    EXPECT_EQ(exchange.description,
              "the check of who listens on 127.0.0.1:" + std::to_string(holder.Port()) +
                  " is missing; nothing is sent there");
}

INSTANTIATE_TEST_SUITE_P(Owners, UncheckedProxyHolders,
                         ::testing::Values(StrangerListener::kStranger, uid_t{0}));

} // namespace
