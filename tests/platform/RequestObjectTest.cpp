// The request object over libcurl against the local test server: results of the final
// response, calls out of order, redirects, time-outs, failures, and proxy routing.
#include "platform/core/AddressSanitizer.h"
#include "platform/core/HttpStallLimit.h"
#include "platform/core/ProxyHooks.h"
#include "platform/core/WinHttpRequest.h"
#include "platform/proxy/LocalProxy.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TlsFront.h"
#include "tests/support/Watchdog.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Mode = TestHttpServer::Mode;

class RequestObjectTest : public ::testing::Test {
  private:
    // Send blocks: a request that never ends stops the run here, within seconds.
    const Watchdog m_watchdog{kEngineWaitLimit,
                              ::testing::UnitTest::GetInstance()->current_test_info()->name()};

  protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }

    static IWinHttpRequestPtr NewRequest() {
        IWinHttpRequestPtr pHttpReq;
        EXPECT_EQ(pHttpReq.CreateInstance(CLSID_WinHttpRequest), S_OK);
        return pHttpReq;
    }

    static CString Text(const std::string& text) { return CString(QString::fromStdString(text)); }

    static std::string Body(const _variant_t& varBody) {
        return std::string(reinterpret_cast<const char*>(varBody.ByteData()), varBody.ByteCount());
    }

    // The HRESULT the call threw, or nothing when it returned.
    template <typename F> static std::optional<HRESULT> ErrorOf(F call) {
        try {
            call();
        } catch (const _com_error& e) {
            return e.Error();
        }
        return std::nullopt;
    }

    // Runs call (one that sends) on a thread of its own and waits for it at most bound. A
    // call still running then fails the test, and stop() ends what it waits on (the
    // server), so a hang costs this case alone, not the rest of the binary.
    template <typename F>
    static auto WithinBound(std::chrono::milliseconds bound, F call,
                            const std::function<void()>& stop) {
        auto result = std::async(std::launch::async, [&call] {
            CoInitialize(nullptr);
            auto value = call();
            CoUninitialize();
            return value;
        });
        if (result.wait_for(bound) == std::future_status::timeout) {
            ADD_FAILURE() << "still sending after " << bound.count() << " ms";
            stop();
        }
        return result.get();
    }

    // Sends a GET for the URL and returns what it threw, if anything.
    static std::optional<HRESULT> GetError(const std::string& url, const wchar_t* range = nullptr) {
        IWinHttpRequestPtr pHttpReq = NewRequest();
        return ErrorOf([&] {
            pHttpReq->Open(L"GET", Text(url));
            if (range != nullptr) {
                pHttpReq->SetRequestHeader(L"Range", range);
            }
            pHttpReq->Send();
        });
    }
};

TEST_F(RequestObjectTest, GetReadsStatusHeaderAndWholeBody) {
    TestHttpServer server("0123456789");
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"GET", Text(server.Url()));
    pHttpReq->Send();

    EXPECT_EQ(pHttpReq->GetStatus(), 200);
    EXPECT_EQ(static_cast<const CString&>(pHttpReq->GetResponseHeader(L"content-length")).ToUtf8(),
              "10");
    EXPECT_EQ(Body(pHttpReq->GetResponseBody()), "0123456789");
    EXPECT_EQ(ErrorOf([&] { pHttpReq->GetResponseHeader(L"Content-Range"); }),
              HRESULT_FROM_WIN32(ERROR_WINHTTP_HEADER_NOT_FOUND));
}

TEST_F(RequestObjectTest, RangeHeaderIsSentAndAnsweredWith206) {
    TestHttpServer server("0123456789");
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"GET", Text(server.Url()));
    pHttpReq->SetRequestHeader(L"Range", L"bytes=2-5");
    pHttpReq->Send();

    EXPECT_EQ(pHttpReq->GetStatus(), 206);
    EXPECT_EQ(static_cast<const CString&>(pHttpReq->GetResponseHeader(L"Content-Range")).ToUtf8(),
              "bytes 2-5/10");
    EXPECT_EQ(Body(pHttpReq->GetResponseBody()), "2345");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].range, "bytes=2-5");
}

TEST_F(RequestObjectTest, HeadHasHeadersButNoBody) {
    TestHttpServer server("0123456789");
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"HEAD", Text(server.Url()));
    pHttpReq->Send();

    EXPECT_EQ(pHttpReq->GetStatus(), 200);
    EXPECT_EQ(static_cast<const CString&>(pHttpReq->GetResponseHeader(L"Content-Length")).ToUtf8(),
              "10");
    EXPECT_EQ(pHttpReq->GetResponseBody().ByteCount(), 0u);
    EXPECT_EQ(server.Requests().at(0).method, "HEAD");
}

TEST_F(RequestObjectTest, SendsOurUserAgentAndAsksForNoEncoding) {
    TestHttpServer server("x");
    ASSERT_EQ(GetError(server.Url()), std::nullopt);

    const std::string head = server.Requests().at(0).head;
    EXPECT_NE(head.find("\r\nUser-Agent: Torvane/" TORVANE_VERSION_TEXT "\r\n"), std::string::npos)
        << head;
    EXPECT_EQ(head.find("Accept-Encoding"), std::string::npos) << head;
}

TEST_F(RequestObjectTest, BodyIsSharedNotCopied) {
    TestHttpServer server(std::string(100'000, 'b'));
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"GET", Text(server.Url()));
    pHttpReq->Send();
    const _variant_t varFirst = pHttpReq->GetResponseBody();
    const _variant_t varSecond = pHttpReq->GetResponseBody();
    pHttpReq.Release();

    EXPECT_EQ(varFirst.ByteData(), varSecond.ByteData());
    EXPECT_EQ(Body(varFirst), std::string(100'000, 'b')); // still alive without the object
}

TEST_F(RequestObjectTest, CallsOutOfOrderOrWithBadArgumentsFail) {
    TestHttpServer server("x");
    const HRESULT hrBeforeOpen = HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN);
    const HRESULT hrBeforeSend = HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND);
    IWinHttpRequestPtr pHttpReq = NewRequest();

    EXPECT_EQ(ErrorOf([&] { pHttpReq->Send(); }), hrBeforeOpen);
    EXPECT_EQ(ErrorOf([&] { pHttpReq->SetRequestHeader(L"Range", L"bytes=0-0"); }), hrBeforeOpen);
    EXPECT_EQ(ErrorOf([&] { pHttpReq->SetResponseCheck(nullptr); }), hrBeforeOpen);
    EXPECT_EQ(ErrorOf([&] { pHttpReq->SetAbortCheck(nullptr); }), hrBeforeOpen);
    EXPECT_EQ(ErrorOf([&] { pHttpReq->GetStatus(); }), hrBeforeSend);
    EXPECT_EQ(ErrorOf([&] { pHttpReq->Open(L"POST", Text(server.Url())); }), E_INVALIDARG);
    EXPECT_EQ(ErrorOf([&] { pHttpReq->Open(L"GET", L"ftp://127.0.0.1/f"); }),
              HRESULT_FROM_WIN32(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
    pHttpReq->Open(L"GET", Text(server.Url()));
    EXPECT_EQ(ErrorOf([&] { pHttpReq->GetResponseBody(); }), hrBeforeSend);
    EXPECT_EQ(ErrorOf([&] { pHttpReq->Send(L"body"); }), E_INVALIDARG);
    EXPECT_EQ(ErrorOf([&] { pHttpReq->SetRequestHeader(L"Bad\r\nName", L"v"); }), E_INVALIDARG);
}

struct TypedUrlCase {
    const char* name;
    std::string typed; // the path as typed, UTF-8
    std::string sent;  // the path of the request line
};

class TypedUrls : public RequestObjectTest, public ::testing::WithParamInterface<TypedUrlCase> {};

// A URL as people paste it is sent with what a URL may not carry raw escaped, and nothing else
// touched: escapes already there, reserved characters and the query's structure stay.
TEST_P(TypedUrls, GoOutEscapedOnlyWhereTheyMustBe) {
    const TypedUrlCase& c = GetParam();
    TestHttpServer server("x");
    ASSERT_EQ(GetError(server.Url(c.typed)), std::nullopt);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TypedUrls,
    ::testing::Values(
        TypedUrlCase{"Space", "/my file.zip", "/my%20file.zip"},
        TypedUrlCase{"QuotesAndAngles", "/a\"b<c>d", "/a%22b%3Cc%3Ed"},
        TypedUrlCase{"OtherUnsafe", "/x\\y^z`{|}", "/x%5Cy%5Ez%60%7B%7C%7D"},
        TypedUrlCase{"Accented", "/caf\u00e9.zip", "/caf%C3%A9.zip"},
        TypedUrlCase{"Chinese", "/\u6587\u4ef6.zip", "/%E6%96%87%E4%BB%B6.zip"},
        TypedUrlCase{"NoBreakSpace", "/a\u00a0b", "/a%C2%A0b"}, // the C1 controls' neighbour
        TypedUrlCase{"AlreadyEscaped", "/my%20file%2fx%C3%A9.zip", "/my%20file%2fx%C3%A9.zip"},
        TypedUrlCase{"LonePercents", "/100%.zip?p=50%zz&e=%2", "/100%25.zip?p=50%25zz&e=%252"},
        TypedUrlCase{"Reserved", "/p;v,w+x=y!$'()*~@:/s", "/p;v,w+x=y!$'()*~@:/s"},
        TypedUrlCase{"Query", "/f?q=a b&x=1:2@3/4?5", "/f?q=a%20b&x=1:2@3/4?5"},
        TypedUrlCase{"FragmentStaysHome", "/f.zip#notes 2", "/f.zip"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct HostCase {
    const char* name;
    std::string typed;
    std::string sent; // empty: refused
};

class TypedHosts : public RequestObjectTest, public ::testing::WithParamInterface<HostCase> {};

// libcurl would convert an international host by the locale's encoding, and refuse it in the
// C locale these tests run in: the request object hands it over in its ASCII form.
TEST_P(TypedHosts, GoOutInTheirAsciiForm) {
    const HostCase& c = GetParam();
    IWinHttpRequestPtr pHttpReq = NewRequest();
    if (c.sent.empty()) {
        EXPECT_EQ(ErrorOf([&] { pHttpReq->Open(L"GET", Text(c.typed)); }),
                  HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_URL));
        return;
    }
    pHttpReq->Open(L"GET", Text(c.typed));
    const _variant_t varUrl = pHttpReq->GetOption(WinHttpRequestOption_URL);
    ASSERT_NE(varUrl.Text(), nullptr);
    EXPECT_EQ(varUrl.Text()->ToUtf8(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TypedHosts,
    ::testing::Values(
        HostCase{"Ascii", "http://Example.test:8080/a b", "http://Example.test:8080/a%20b"},
        HostCase{"Chinese", "http://例子.test/文件", "http://xn--fsqu00a.test/%E6%96%87%E4%BB%B6"},
        HostCase{"WithoutPath", "https://例子.test", "https://xn--fsqu00a.test"},
        HostCase{"PortAndUser", "http://u:p@例子.test:81/f?q=例",
                 "http://u:p@xn--fsqu00a.test:81/f?q=%E4%BE%8B"},
        HostCase{"CapitalLetters", "http://B\u00DCCHER.test/", "http://xn--bcher-kva.test/"},
        HostCase{"Ipv6Literal", "http://[::1]:81/x", "http://[::1]:81/x"},
        HostCase{"NoIdnaForm", "http://a\u2488b.test/", ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The address the ranges of a download are asked of: where the redirects ended.
TEST_F(RequestObjectTest, UrlOptionNamesWhereTheRedirectsEnded) {
    TestHttpServer server("payload", Mode::Redirect);
    server.SetRedirectHops(3);
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"HEAD", Text(server.Url("/f.bin")));
    pHttpReq->Send();
    const _variant_t varUrl = pHttpReq->GetOption(WinHttpRequestOption_URL);
    ASSERT_NE(varUrl.Text(), nullptr);
    EXPECT_EQ(varUrl.Text()->ToUtf8(), server.Url("/r3/f.bin"));
}

// A control character cannot be escaped into meaning: CR and LF would split the request, and
// a C1 one (NEL, U+0085, say) would be saved raw in the file name.
TEST_F(RequestObjectTest, UrlWithAControlCharacterIsRefused) {
    TestHttpServer server("x");
    for (const std::string path : {"/a\r\nX-Injected: 1", "/a\nb", "/a\tb", "/a\x01b", "/a\x7f",
                                   "/a\u0085b", "/a\u0080", "/\u009Fb"}) {
        IWinHttpRequestPtr pHttpReq = NewRequest();
        EXPECT_EQ(ErrorOf([&] {
                      pHttpReq->Open(L"GET", Text(server.Url(path)));
                      pHttpReq->Send();
                  }),
                  HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_URL))
            << path;
    }
    EXPECT_TRUE(server.Requests().empty());
}

struct RedirectCase {
    int nHops;
    std::optional<HRESULT> error;
};

class Redirects : public RequestObjectTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirects, AreFollowedUpToTen) {
    TestHttpServer server("payload", Mode::Redirect);
    server.SetRedirectHops(GetParam().nHops);
    EXPECT_EQ(GetError(server.Url()), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Hops, Redirects,
    ::testing::Values(RedirectCase{1, std::nullopt}, RedirectCase{10, std::nullopt},
                      RedirectCase{11, HRESULT_FROM_WIN32(ERROR_WINHTTP_REDIRECT_FAILED)}));

struct CheckCase {
    const char* name;
    Mode mode;
    LONG nAllowed; // what the check returns
    std::optional<HRESULT> error;
    std::string body; // expected when Send succeeds
};

class ResponseChecks : public RequestObjectTest, public ::testing::WithParamInterface<CheckCase> {};

// The check sees the final answer only (206, not a 103 or the 302s before it), once, and no
// more body is taken than it allows.
TEST_P(ResponseChecks, JudgeTheFinalAnswerOnceAndBoundItsBody) {
    const CheckCase& c = GetParam();
    TestHttpServer server("0123456789", c.mode);
    server.SetRedirectHops(3);
    std::vector<LONG> seen;
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"GET", Text(server.Url()));
    pHttpReq->SetRequestHeader(L"Range", L"bytes=2-5");
    pHttpReq->SetResponseCheck([&](const IResponseHead& head) {
        seen.push_back(head.Status());
        return c.nAllowed;
    });

    const std::optional<HRESULT> error = ErrorOf([&] { pHttpReq->Send(); });

    EXPECT_EQ(error, c.error);
    EXPECT_EQ(seen, std::vector<LONG>{206});
    if (!error) {
        EXPECT_EQ(Body(pHttpReq->GetResponseBody()), c.body);
    }
}

const HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);

INSTANTIATE_TEST_SUITE_P(
    Answers, ResponseChecks,
    ::testing::Values(CheckCase{"Allowed", Mode::Normal, 4, std::nullopt, "2345"},
                      CheckCase{"AfterRedirects", Mode::Redirect, 4, std::nullopt, "2345"},
                      CheckCase{"AfterEarlyHints", Mode::EarlyHints, 4, std::nullopt, "2345"},
                      CheckCase{"Refused", Mode::Normal, -1, kRefused, ""},
                      CheckCase{"BodyBeyondTheAllowance", Mode::Normal, 3, kRefused, ""},
                      CheckCase{"EndlessBody", Mode::EndlessRange, 4, kRefused, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

#if TORVANE_ADDRESS_SANITIZER
// A body as large as a download's range is still a heap block that AddressSanitizer
// guards: a write past its end is reported, not let through into whatever lies beyond.
TEST_F(RequestObjectTest, WritePastALargeBodyIsReported) {
    // The process has threads (the server's): the dying child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr LONG kBodyBytes = 200 * 1024;
    TestHttpServer server(std::string(kBodyBytes, 'b'));
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"GET", Text(server.Url()));
    pHttpReq->SetRequestHeader(L"Range", L"bytes=0-204799");
    pHttpReq->SetResponseCheck([](const IResponseHead&) { return kBodyBytes; });
    pHttpReq->Send();
    const _variant_t varBody = pHttpReq->GetResponseBody();
    ASSERT_EQ(varBody.ByteCount(), DWORD{kBodyBytes});

    BYTE* pPastTheEnd = const_cast<BYTE*>(varBody.ByteData()) + kBodyBytes + 100;
    // Named as past this body's end (older runtimes say "to the right of"), not as a
    // neighbour's red zone that a mapping of its own might happen to border on.
    EXPECT_DEATH(*pPastTheEnd = 1, "heap-buffer-overflow.*located 100 bytes "
                                   "(to the right of|after) 204800-byte region");
}
#endif

TEST_F(RequestObjectTest, OpenDropsTheChecks) {
    TestHttpServer server("0123456789");
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"GET", Text(server.Url()));
    pHttpReq->SetResponseCheck([](const IResponseHead&) { return LONG{-1}; });
    pHttpReq->SetAbortCheck([] { return true; });
    pHttpReq->Open(L"GET", Text(server.Url()));
    pHttpReq->Send();
    EXPECT_EQ(Body(pHttpReq->GetResponseBody()), "0123456789");
}

struct AbortCase {
    const char* name;
    Mode mode;
    bool bServerSeesTheClose; // a held answer never tries to send, so never sees it
};

class AbortChecks : public RequestObjectTest, public ::testing::WithParamInterface<AbortCase> {};

// Once the abort check says so, Send gives the exchange up, whether the body is flowing or
// the server says nothing: it fails as cancelled and closes the connection. Left to run,
// either exchange would end only at the stall limit, as a time-out.
TEST_P(AbortChecks, CallTheExchangeOffWhetherBytesFlowOrNot) {
    const AbortCase& c = GetParam();
    const ScopedStallLimit stallLimit(std::chrono::seconds(3));
    TestHttpServer server(std::string(1000, 'a'), c.mode);
    std::atomic<bool> bAbandoned{false};
    std::thread caller([&] {
        server.WaitForRequests(1, kEngineWaitLimit);
        bAbandoned = true;
    });
    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"GET", Text(server.Url()));
    pHttpReq->SetRequestHeader(L"Range", L"bytes=0-999");
    pHttpReq->SetAbortCheck([&] { return bAbandoned.load(); });

    const std::optional<HRESULT> error = ErrorOf([&] { pHttpReq->Send(); });
    caller.join();

    const HRESULT hrCancelled = HRESULT_FROM_WIN32(ERROR_WINHTTP_OPERATION_CANCELLED);
    ASSERT_EQ(error, hrCancelled);
    if (c.bServerSeesTheClose) {
        EXPECT_TRUE(server.WaitForCutAnswers(1, kEngineWaitLimit));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, AbortChecks,
                         ::testing::Values(AbortCase{"Flowing", Mode::EndlessRange, true},
                                           AbortCase{"Silent", Mode::HoldRanges, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Long enough for every stall case (the trickle takes about 6 s), and short of the
// fixture's watchdog.
constexpr std::chrono::milliseconds kStallBound{8000};

struct StallCase {
    const char* name;
    Mode mode;
    std::chrono::milliseconds stallLimit;
    std::optional<HRESULT> error;
};

class Stalls : public RequestObjectTest, public ::testing::WithParamInterface<StallCase> {};

// A transfer that receives nothing for the stall limit fails, whether the server stops
// mid-body or never answers at all; one that receives a byte now and then is slow, not
// stalled, however low its average speed.
TEST_P(Stalls, FailOnlyWhenSilentForTheStallLimit) {
    const StallCase& c = GetParam();
    const ScopedStallLimit stallLimit(c.stallLimit);
    auto server = std::make_unique<TestHttpServer>("slow", c.mode);
    const std::string url = server->Url();
    EXPECT_EQ(
        WithinBound(
            kStallBound, [&] { return GetError(url, L"bytes=0-3"); }, [&] { server.reset(); }),
        c.error);
}

const HRESULT kTimeOut = HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT);
constexpr std::chrono::milliseconds kShortStallLimit{500};

INSTANTIATE_TEST_SUITE_P(
    Servers, Stalls,
    ::testing::Values(StallCase{"MidBody", Mode::StallMidBody, kShortStallLimit, kTimeOut},
                      StallCase{"BeforeTheHeaders", Mode::HoldRanges, kShortStallLimit, kTimeOut},
                      StallCase{"TrickleIsNotAStall", Mode::TrickleBody,
                                2 * TestHttpServer::kTrickleGap, std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RequestObjectTest, ProductionStallLimitIsThirtySeconds) {
    EXPECT_EQ(HttpStallLimit(), std::chrono::seconds(30));
}

TEST_F(RequestObjectTest, BrokenConnectionsFail) {
    std::string closedUrl;
    {
        TestHttpServer gone("");
        closedUrl = gone.Url();
    }
    TestHttpServer resetting(std::string(10'000, 'r'), Mode::ResetMidBody);

    EXPECT_EQ(GetError(closedUrl), HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT));
    EXPECT_EQ(GetError(resetting.Url(), L"bytes=0-9999"),
              HRESULT_FROM_WIN32(ERROR_WINHTTP_CONNECTION_ERROR));
}

// A failed Send carries libcurl's own account (which names the port it could not reach);
// a later failure of another kind does not inherit it.
TEST_F(RequestObjectTest, FailedSendSaysWhy) {
    std::string closedUrl;
    std::uint16_t nPort = 0;
    {
        TestHttpServer gone("");
        closedUrl = gone.Url();
        nPort = gone.Port();
    }
    IWinHttpRequestPtr pHttpReq = NewRequest();
    // The description the call threw with, or "<none>" when it returned.
    const auto descriptionOf = [](auto call) {
        try {
            call();
        } catch (const _com_error& e) {
            return e.Description().ToUtf8();
        }
        return std::string("<none>");
    };

    const std::string description = descriptionOf([&] {
        pHttpReq->Open(L"GET", Text(closedUrl));
        pHttpReq->Send();
    });

    EXPECT_NE(description.find("port " + std::to_string(nPort)), std::string::npos) << description;
    EXPECT_EQ(descriptionOf([&] { pHttpReq->GetStatus(); }), "");

    const ScopedStallLimit stallLimit(std::chrono::milliseconds(500));
    auto stalling = std::make_unique<TestHttpServer>("slow", TestHttpServer::Mode::StallMidBody);
    const std::string url = stalling->Url();
    EXPECT_EQ(WithinBound(
                  kStallBound,
                  [&] {
                      return descriptionOf([&] {
                          pHttpReq->Open(L"GET", Text(url));
                          pHttpReq->SetRequestHeader(L"Range", L"bytes=0-3");
                          pHttpReq->Send();
                      });
                  },
                  [&] { stalling.reset(); }),
              "no byte arrived for 500 ms");
}

TEST_F(RequestObjectTest, OurProxySettingOverridesTheEnvironmentsWhichOtherwiseCounts) {
    TestHttpServer server("direct");
    std::string deadProxy;
    {
        TestHttpServer gone("");
        deadProxy = "127.0.0.1:" + std::to_string(gone.Port());
    }
    const ScopedEnv httpProxy("http_proxy", "http://" + deadProxy);
    const ScopedEnv noNoProxy("no_proxy", ""); // empty is unset to libcurl
    const ScopedEnv noUpperNoProxy("NO_PROXY", "");

    // Without SetProxy the environment's proxy is used, as curl uses it: here it is not there.
    EXPECT_EQ(GetError(server.Url()), HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT));
    EXPECT_TRUE(server.Requests().empty());

    // With SetProxy every URL goes to that proxy, whatever no_proxy says (with the policy that
    // a proxy set on the object needs, as the program installs it).
    const ScopedEnv everyHostDirect("no_proxy", "*");
    InstallProxyPolicy();
    IWinHttpRequestPtr pHttpReq = NewRequest();
    const std::wstring proxyText(deadProxy.begin(), deadProxy.end());
    pHttpReq->SetProxy(HTTPREQUEST_PROXYSETTING_PROXY, proxyText.c_str());
    pHttpReq->Open(L"GET", Text(server.Url()));
    EXPECT_EQ(ErrorOf([&] { pHttpReq->Send(); }), HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT));
    const std::string why =
        pHttpReq->ErrorDescription(HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT)).ToUtf8();
    EXPECT_NE(why.find("Couldn't connect to server"), std::string::npos) << why;
    SetProxyHooks({});
    EXPECT_TRUE(server.Requests().empty());

    // Without SetProxy, no_proxy "*" (every host) passes the environment's proxy by.
    EXPECT_EQ(GetError(server.Url()), std::nullopt);
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A redirect may lead to https, but never to a scheme that reads files or other services.
enum class RedirectScheme { Https, Ftp, File };

struct RedirectSchemeCase {
    RedirectScheme scheme;
    std::optional<HRESULT> error;
};

class RedirectSchemes : public RequestObjectTest,
                        public ::testing::WithParamInterface<RedirectSchemeCase> {
  protected:
    // Where the redirect leads; each target would give "payload" if it were followed.
    std::string TargetUrl(const TestHttpServer& server, const TlsFront& front) {
        switch (GetParam().scheme) {
        case RedirectScheme::Https:
            return front.Url();
        case RedirectScheme::Ftp: // an FTP client waits for a greeting that never comes
            return "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/file.bin";
        case RedirectScheme::File:
            WriteFileBytes(m_dir.filePath("file.bin").toStdString(), "payload");
            return "file://" + m_dir.filePath("file.bin").toStdString();
        }
        return {};
    }

  private:
    QTemporaryDir m_dir;
};

TEST_P(RedirectSchemes, OnlyWebSchemesAreFollowed) {
    const ScopedTrustedAuthority trusted;
    const ScopedStallLimit stallLimit(std::chrono::seconds(1));
    TestHttpServer server("payload");
    const TlsFront front(trusted.Authority().Issue("IP:127.0.0.1"), server.Port());
    TestHttpServer redirector("", Mode::RedirectAway);
    redirector.SetRedirectTarget(TargetUrl(server, front));

    IWinHttpRequestPtr pHttpReq = NewRequest();
    pHttpReq->Open(L"GET", Text(redirector.Url()));
    EXPECT_EQ(ErrorOf([&] { pHttpReq->Send(); }), GetParam().error);
    if (!GetParam().error) {
        EXPECT_EQ(pHttpReq->GetStatus(), 200);
        EXPECT_EQ(Body(pHttpReq->GetResponseBody()), "payload");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, RedirectSchemes,
    ::testing::Values(RedirectSchemeCase{RedirectScheme::Https, std::nullopt},
                      RedirectSchemeCase{RedirectScheme::Ftp,
                                         HRESULT_FROM_WIN32(ERROR_WINHTTP_UNRECOGNIZED_SCHEME)},
                      RedirectSchemeCase{RedirectScheme::File,
                                         HRESULT_FROM_WIN32(ERROR_WINHTTP_UNRECOGNIZED_SCHEME)}));

} // namespace
