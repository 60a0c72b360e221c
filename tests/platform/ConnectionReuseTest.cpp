// What a new request costs: the request objects a thread makes one after another (as a
// download's connection does, one per piece) reuse the connection the last one left open, so
// neither a TCP nor a TLS handshake nor a proxy's CONNECT is repeated; and a connection
// opened on another thread while an earlier object lives resumes the TLS session that one
// got, with an abbreviated handshake.
#include "platform/core/ProxyHooks.h"
#include "platform/core/WinHttpRequest.h"
#include "platform/proxy/LocalProxy.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TlsFront.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr int kPieces = 3;

enum class Route { Plain, Tls, TlsThroughProxy };

// A keep-alive server reached plainly, over TLS, or over TLS through a proxy's CONNECT.
class ReuseTest : public ::testing::TestWithParam<Route> {
  protected:
    ReuseTest() : m_front(m_trusted.Authority().Issue("IP:127.0.0.1"), m_server.Port()) {
        m_server.SetKeepAlive(true);
        if (GetParam() == Route::TlsThroughProxy) {
            m_proxy.emplace();
        }
    }
    // A proxy set on a request needs the check of who listens there, as the program installs it.
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        if (m_proxy) {
            InstallProxyPolicy();
        }
    }
    void TearDown() override {
        if (m_proxy) {
            SetProxyHooks({});
        }
        CoUninitialize();
    }

    std::string Url() const { return GetParam() == Route::Plain ? m_server.Url() : m_front.Url(); }

    // A new request object, set as a download's are: through the proxy when there is one.
    IWinHttpRequestPtr NewRequest() const {
        IWinHttpRequestPtr pHttpReq;
        EXPECT_EQ(pHttpReq.CreateInstance(CLSID_WinHttpRequest), S_OK);
        if (m_proxy) {
            const std::string strProxy = m_proxy->Address();
            pHttpReq->SetProxy(HTTPREQUEST_PROXYSETTING_PROXY,
                               std::wstring(strProxy.begin(), strProxy.end()).c_str());
        }
        return pHttpReq;
    }

    // The size probe's HEAD, on an object that lives as long as the caller keeps it.
    IWinHttpRequestPtr Probe() const {
        IWinHttpRequestPtr pProbe = NewRequest();
        pProbe->Open(L"HEAD", CString(QString::fromStdString(Url())));
        pProbe->Send();
        EXPECT_EQ(pProbe->GetStatus(), 200);
        return pProbe;
    }

    // One exchange of a new object, as a piece of a download is asked for.
    void FetchPiece(const IWinHttpRequestPtr& pHttpReq, int nPiece) const {
        const std::wstring range =
            L"bytes=" + std::to_wstring(nPiece * 4) + L"-" + std::to_wstring(nPiece * 4 + 3);
        pHttpReq->Open(L"GET", CString(QString::fromStdString(Url())));
        pHttpReq->SetRequestHeader(L"Range", range.c_str());
        pHttpReq->Send();
        EXPECT_EQ(pHttpReq->GetStatus(), 206);
    }

    TestHttpServer m_server{"0123456789abcdef"};
    const ScopedTrustedAuthority m_trusted;
    TlsFront m_front;
    std::optional<LocalProxy> m_proxy;

  private:
    const Watchdog m_watchdog{kEngineWaitLimit,
                              ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_P(ReuseTest, OneThreadsRequestsShareOneConnection) {
    const IWinHttpRequestPtr pProbe = Probe();
    for (int nPiece = 0; nPiece < kPieces; ++nPiece) {
        FetchPiece(NewRequest(), nPiece);
    }

    EXPECT_EQ(m_server.Requests().size(), 1u + kPieces);
    EXPECT_EQ(m_server.Connections(), 1u);
    if (GetParam() != Route::Plain) {
        EXPECT_EQ(m_front.Handshakes(), 1u);
    }
}

// The TLS routes alone.
class ResumeTest : public ReuseTest {};

TEST_P(ResumeTest, OtherThreadsResumeTheTlsSessionWhileAnEarlierObjectLives) {
    // The size probe's object lives while the download's connections run.
    const IWinHttpRequestPtr pProbe = Probe();

    // One after another, as a download's connections start some tens of milliseconds apart.
    for (int nPiece = 0; nPiece < kPieces; ++nPiece) {
        std::thread([this, nPiece] {
            CoInitialize(nullptr);
            FetchPiece(NewRequest(), nPiece);
            CoUninitialize();
        }).join();
    }

    EXPECT_EQ(m_front.Handshakes(), 1u + kPieces);
    EXPECT_EQ(m_front.ResumedHandshakes(), static_cast<std::size_t>(kPieces));
}

std::string RouteName(const ::testing::TestParamInfo<Route>& param) {
    switch (param.param) {
    case Route::Plain:
        return "Plain";
    case Route::Tls:
        return "Tls";
    case Route::TlsThroughProxy:
        return "TlsThroughProxy";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Routes, ReuseTest,
                         ::testing::Values(Route::Plain, Route::Tls, Route::TlsThroughProxy),
                         RouteName);
INSTANTIATE_TEST_SUITE_P(Routes, ResumeTest, ::testing::Values(Route::Tls, Route::TlsThroughProxy),
                         RouteName);

} // namespace
