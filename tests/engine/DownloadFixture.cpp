#include "tests/engine/DownloadFixture.h"

#include "engine/ControlThread.h"
#include "engine/HttpRequestSetup.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Thread.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/TestHttpServer.h"

#include <QCryptographicHash>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_messagesMutex;
std::vector<CapturedMessage> g_messages;

int CaptureMessage(const CString& text, const CString& caption, UINT nType) {
    std::lock_guard lock(g_messagesMutex);
    g_messages.push_back({text.ToUtf8(), caption.ToUtf8(), nType});
    return IDOK;
}

std::vector<CapturedMessage> TakeMessages() {
    std::lock_guard lock(g_messagesMutex);
    return std::exchange(g_messages, {});
}

} // namespace

std::unique_ptr<LocalProxy> DownloadFixture::s_proxy;

void DownloadFixture::SetUpTestSuite() {
#ifdef TORVANE_TEST_THROUGH_PROXY
    s_proxy = std::make_unique<LocalProxy>();
    const std::string address = s_proxy->Address(); // ASCII: digits, dots and a colon
    SetLocalProxyServerForTests(std::wstring(address.begin(), address.end()));
#endif
}

void DownloadFixture::TearDownTestSuite() {
    SetLocalProxyServerForTests({});
    s_proxy.reset();
}

void DownloadFixture::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    TakeMessages();
    SetMessageBoxPresenter(CaptureMessage);
}

void DownloadFixture::TearDown() {
    WaitForEngineThreads();
    SetMessageBoxPresenter(nullptr);
}

std::string DownloadFixture::ProxyLog() {
    return s_proxy != nullptr ? s_proxy->Log() : std::string();
}

void DownloadFixture::WaitForEngineThreads() {
    if (!::WaitForEngineThreads()) {
        std::fprintf(stderr, "download threads still running after %lld s\n",
                     static_cast<long long>(kEngineWaitLimit.count()));
        std::abort();
    }
}

namespace {

// The controller's argument and result when a test starts it the way the dialog does.
struct ControllerRun {
    TestHost* pHost = nullptr;
    std::atomic<UINT> nResult{0};
};

UINT RunController(LPVOID pParam) {
    auto* pRun = static_cast<ControllerRun*>(pParam);
    pRun->nResult = ControlThreadProc(pRun->pHost);
    return pRun->nResult;
}

} // namespace

DownloadOutcome DownloadFixture::Download(const std::string& url, const std::string& folder,
                                          UINT nThreads) {
    TestHost host(url, folder, nThreads);
    ControllerRun run;
    run.pHost = &host;
    if (AfxBeginThread(RunController, &run) == nullptr) {
        ADD_FAILURE() << "could not start the controller";
        return {};
    }
    DownloadOutcome outcome = Finish(host);
    outcome.nResult = run.nResult;
    return outcome;
}

DownloadOutcome DownloadFixture::Finish(TestHost& host) {
    // A controller that never gives the controls back is a hang; stop here, loudly, rather
    // than free what it still uses.
    if (!host.WaitForEnableCall(kEngineWaitLimit)) {
        std::fprintf(stderr, "the controller did not give the controls back within %lld s\n",
                     static_cast<long long>(kEngineWaitLimit.count()));
        std::abort();
    }
    WaitForEngineThreads();
    DownloadOutcome outcome;
    outcome.progress = host.Progress();
    outcome.savePath = host.SavePath();
    outcome.enableCalls = host.EnableCalls();
    outcome.messages = TakeMessages();
    return outcome;
}

void DownloadFixture::ForgetMessages() {
    TakeMessages();
}

void DownloadFixture::ExpectSuccess(const DownloadOutcome& outcome) {
    EXPECT_EQ(outcome.nResult, 1u);
    EXPECT_EQ(outcome.progress, "下载进度: 100%");
    EXPECT_EQ(outcome.enableCalls, std::vector<BOOL>{TRUE});
    EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front().text;
}

void DownloadFixture::ExpectOneErrorMessage(const DownloadOutcome& outcome) {
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0].text, "下载过程中遇到错误！");
    EXPECT_EQ(outcome.messages[0].caption, "Torvane");
    EXPECT_EQ(outcome.messages[0].nType, MB_ICONERROR);
    EXPECT_EQ(outcome.enableCalls, std::vector<BOOL>{TRUE});
}

void DownloadFixture::ExpectRoutedAsBuilt(const TestHttpServer& server) {
#ifdef TORVANE_TEST_THROUGH_PROXY
    const bool bThroughProxy = true;
#else
    const bool bThroughProxy = false;
#endif
    for (const TestHttpServer::Request& request : server.Requests()) {
        // The test proxy marks what it forwards with an X-Tinyproxy header.
        EXPECT_EQ(request.head.find("X-Tinyproxy:") != std::string::npos, bThroughProxy)
            << request.head;
    }
}

std::string Sha256Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}
