// Whose proxy on this machine a request goes through. Any user may listen on 127.0.0.1; the
// request object set to use a proxy there connects only when the listener is this user's,
// root's or a system account's. Another user's listener (a child that drops to another uid)
// gets no byte of the request, wherever it listens, and one line on standard error names it.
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
    IWinHttpRequestPtr pHttpReq;
    ASSERT_EQ(pHttpReq.CreateInstance(CLSID_WinHttpRequest), S_OK);
    pHttpReq->SetProxy(HTTPREQUEST_PROXYSETTING_PROXY,
                       std::wstring(proxy.begin(), proxy.end()).c_str());
    pHttpReq->Open(L"GET", L"http://origin.invalid/file.bin?token=t0ken");
    pHttpReq->SetRequestHeader(L"Range", L"bytes=0-5");

    ::testing::internal::CaptureStderr();
    std::optional<HRESULT> error;
    try {
        pHttpReq->Send();
    } catch (const _com_error& e) {
        error = e.Error();
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string received = holder.Received();

    if (GetParam().bUsed) {
        EXPECT_EQ(error, std::nullopt);
        EXPECT_NE(received.find("GET http://origin.invalid/file.bin?token=t0ken"),
                  std::string::npos)
            << received;
        EXPECT_EQ(said, "");
        return;
    }
    EXPECT_EQ(error, HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT));
    EXPECT_EQ(received, "") << "the stranger got the request";
    EXPECT_EQ(said, "torvane: " + proxy + " is held by " + DescribeUser(GetParam().owner) +
                        ", not by this user, root or a system account; nothing is sent there, "
                        "and downloads through it fail\n");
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

} // namespace
