/*
 * Runs the engine's controller on a thread of its own and gathers what it left behind into one
 * outcome. Start hands a host to the thread, Finish waits for the controls to come back and then
 * for the engine's threads to end, and Download does both for a host of its own. Message boxes are
 * diverted into a list shared by the whole binary, which is emptied at set-up and whenever an
 * outcome is collected. Retry pauses and, in the proxy build, the proxy are set once for the suite
 * and undone after its last test.
 */
#include "tests/engine/DownloadFixture.h"

#include "engine/ControlThread.h"
#include "engine/HttpRequestSetup.h"
#include "engine/RetryPolicy.h"
#include "engine/SegmentPlan.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Thread.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/TestHttpServer.h"
#ifdef TORVANE_TEST_THROUGH_PROXY
#include "platform/proxy/LocalProxy.h"
#endif

#include <QCryptographicHash>
#include <QDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Guards g_messages, since a message can be shown on an engine thread while the test's thread
// takes the list.
std::mutex g_messagesMutex;
std::vector<CapturedMessage> g_messages;

// Answers IDOK at once, so the thread that shows a message never waits for a click.
int CaptureMessage(const MessageBoxContent& content) {
    std::lock_guard lock(g_messagesMutex);
    g_messages.push_back({content.text.ToUtf8(), content.informativeText.ToUtf8(),
                          content.caption.ToUtf8(), content.nType});
    return IDOK;
}

// Empties the list under the same lock that fills it, so a message ends up in one outcome only.
std::vector<CapturedMessage> TakeMessages() {
    std::lock_guard lock(g_messagesMutex);
    return std::exchange(g_messages, {});
}

} // namespace

std::unique_ptr<LocalProxy> DownloadFixture::s_proxy;

void DownloadFixture::SetUpTestSuite() {
    // Retries are the engine's answer to many of the servers here: they cost moments.
    SetRetryPausesForTests(std::chrono::milliseconds(10), std::chrono::milliseconds(100));
#ifdef TORVANE_TEST_THROUGH_PROXY
    s_proxy = std::make_unique<LocalProxy>();
    const std::string address = s_proxy->Address(); // ASCII: digits, dots and a colon
    SetLocalProxyServerForTests(std::wstring(address.begin(), address.end()));
#endif
}

// The engine's proxy address is cleared before the proxy itself is destroyed, so the setting never
// outlives what it points to.
void DownloadFixture::TearDownTestSuite() {
    SetRetryPausesForTests(kFirstRetryPause, kLongestRetryPause);
    SetLocalProxyServerForTests({});
    s_proxy.reset();
}

void DownloadFixture::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    // Drops whatever an earlier test left, which would otherwise count as this test's messages.
    TakeMessages();
    SetDetailedMessageBoxPresenter(CaptureMessage);
#ifdef TORVANE_TEST_THROUGH_PROXY
    InstallProxyPolicy(); // as the program's start-up does; without it nothing is sent
#endif
}

void DownloadFixture::TearDown() {
    // Comes first: a thread still running could show a message after the presenter is gone, or
    // write its result into a run freed along with the fixture.
    WaitForEngineThreads();
    SetMessageBoxPresenter(nullptr);
}

std::string DownloadFixture::ProxyLog() {
    return s_proxy != nullptr ? s_proxy->Log() : std::string();
}

void DownloadFixture::WaitForEngineThreads() {
    // The leading colons pick the free function; without them the method would call itself without
    // end.
    if (!::WaitForEngineThreads()) {
        std::fprintf(stderr, "download threads still running after %lld s\n",
                     static_cast<long long>(kEngineWaitLimit.count()));
        std::abort();
    }
}

UINT DownloadFixture::RunController(LPVOID pParam) {
    auto* pRun = static_cast<ControllerRun*>(pParam);
    pRun->nResult = ControlThreadProc(pRun->pHost);
    return pRun->nResult;
}

bool DownloadFixture::Start(TestHost& host) {
    auto pRun = std::make_unique<ControllerRun>();
    pRun->pHost = &host;
    if (AfxBeginThread(RunController, pRun.get()) == nullptr) {
        return false;
    }
    // Moving the pointer leaves the run at the same address, so the one given to the thread stays
    // valid. If the thread did not start, the run is simply freed on return.
    m_runs.push_back(std::move(pRun));
    return true;
}

DownloadOutcome DownloadFixture::Download(const std::string& url, const std::string& folder,
                                          UINT nThreads) {
    TestHost host(url, folder, nThreads);
    if (!Start(host)) {
        ADD_FAILURE() << "could not start the controller";
        return {};
    }
    return Finish(host);
}

DownloadOutcome DownloadFixture::Finish(TestHost& host) {
    // A controller that never gives the controls back fails the test. Detached, it ends at
    // its next look at the host, so the cases after this one still run; workers that hang
    // too stop the binary below rather than free what they still use.
    if (!host.WaitForEnableCall(kEngineWaitLimit)) {
        ADD_FAILURE() << "the controller did not give the controls back within "
                      << kEngineWaitLimit.count() << " s";
        host.Detach();
    }
    // The controls come back before ControlThreadProc returns, so the result is only sure to be
    // stored once the threads have ended. The same wait lets late messages reach the list before
    // it is taken.
    WaitForEngineThreads();
    DownloadOutcome outcome;
    for (const std::unique_ptr<ControllerRun>& pRun : m_runs) {
        // Two downloads in one test may have their hosts at the same stack address. The loop runs
        // on without a break, so the latest run on that address gives the result.
        if (pRun->pHost == &host) {
            outcome.nResult = pRun->nResult;
        }
    }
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
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front().text;
}

void DownloadFixture::ExpectOneErrorMessage(const DownloadOutcome& outcome) {
    // Stops this helper before messages[0] is read from an empty list; the calling test itself
    // carries on.
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0].text, "下载过程中遇到错误！");
    EXPECT_EQ(outcome.messages[0].caption, "Torvane");
    EXPECT_EQ(outcome.messages[0].nType, MB_ICONERROR);
    EXPECT_EQ(outcome.enableCalls, std::vector<BOOL>{TRUE});
}

bool DownloadFixture::IsThroughProxy() {
#ifdef TORVANE_TEST_THROUGH_PROXY
    return true;
#else
    return false;
#endif
}

void DownloadFixture::ExpectRoutedAsBuilt(const TestHttpServer& server) {
    const bool bThroughProxy = IsThroughProxy();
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

QStringList FolderEntries(const std::string& folder) {
    // Hidden brings in dotfiles, and System brings in special files and broken links on Unix, so
    // leftovers of those kinds show up too.
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

std::vector<std::string> PlannedRangeHeaders(std::size_t nSize, UINT nThreads) {
    std::vector<std::string> headers;
    for (const ByteRange& range : PlanSegments(nSize, nThreads)) {
        // Both ends are inclusive, as in the Range header: 10 bytes over 3 connections give
        // bytes=0-3, bytes=4-7 and bytes=8-9. There can be fewer headers than connections, as with
        // 5 for 10 bytes over 10.
        headers.push_back("bytes=" + std::to_string(range.nStart) + "-" +
                          std::to_string(range.nEnd));
    }
    return headers;
}
