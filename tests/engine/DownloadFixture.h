#pragma once
// Runs the real controller against the real test server, directly or (in the proxy build
// of the engine) through a tinyproxy of the test's own on a free port of 127.0.0.1, and
// records its message boxes.
#include "platform/core/WinTypes.h"
#include "tests/engine/TestHost.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class LocalProxy;
class TestHttpServer;

struct CapturedMessage {
    std::string text;
    std::string informativeText;
    std::string caption;
    UINT nType = 0;
};

struct DownloadOutcome {
    UINT nResult = 0;
    std::string progress;
    std::string savePath;
    std::vector<BOOL> enableCalls;
    std::vector<CapturedMessage> messages;
};

class DownloadFixture : public ::testing::Test {
  protected:
    // caseLimit bounds each case (the watchdog below): a few seconds at most for most.
    explicit DownloadFixture(std::chrono::seconds caseLimit = std::chrono::seconds(30))
        : m_watchdog(caseLimit, ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts ControlThreadProc with AfxBeginThread, as the dialog does, and waits until it and
    // every worker it started have ended.
    DownloadOutcome Download(const std::string& url, const std::string& folder, UINT nThreads);
    // Starts ControlThreadProc on host with AfxBeginThread, as the dialog does, keeping its
    // result for Finish; false when the thread could not be started.
    bool Start(TestHost& host);
    // Collects the outcome of a download started on host (its result only when started by
    // Start). A controller that has not ended within kEngineWaitLimit fails the test and is
    // detached from host.
    DownloadOutcome Finish(TestHost& host);

    std::string Folder() const { return m_dir.path().toStdString(); }
    std::string PathIn(const std::string& name) const { return Folder() + "/" + name; }

    // Drops the messages shown so far, so that the next outcome holds only its own.
    static void ForgetMessages();

    // Fails the test when the download was not a clean success.
    static void ExpectSuccess(const DownloadOutcome& outcome);
    // Fails the test unless the download ended with exactly one error message.
    static void ExpectOneErrorMessage(const DownloadOutcome& outcome);

    // Fails the test unless every request the server got came through the proxy in the
    // proxy build and straight from the engine in the direct build.
    static void ExpectRoutedAsBuilt(const TestHttpServer& server);

    // True in the proxy build, whose requests go through the test's tinyproxy.
    static bool IsThroughProxy();

    // What the proxy logged, in the proxy build; empty in the direct build.
    static std::string ProxyLog();

    // Waits until every thread started by AfxBeginThread has returned; aborts, saying so,
    // after kEngineWaitLimit, since carrying on would free what those threads still use.
    static void WaitForEngineThreads();

  private:
    // A controller started by Start: its host and, once it has returned, its result.
    struct ControllerRun {
        TestHost* pHost = nullptr;
        std::atomic<UINT> nResult{0};
    };
    static UINT RunController(LPVOID pParam);

    static std::unique_ptr<LocalProxy> s_proxy;
    std::vector<std::unique_ptr<ControllerRun>> m_runs;
    // Bounds the calls that block without a limit of their own, such as a controller run
    // on the test's thread.
    const Watchdog m_watchdog;
    QTemporaryDir m_dir;
};

std::string Sha256Hex(const std::string& bytes);

// Every name in the folder, hidden ones included.
QStringList FolderEntries(const std::string& folder);

// The Range headers of the first plan of a file of nSize bytes over nThreads connections:
// "bytes=0-49999" and so on.
std::vector<std::string> PlannedRangeHeaders(std::size_t nSize, UINT nThreads);

// Names a row of a table crossed with connection counts: "Resets_4Connections".
struct CaseAndConnectionsName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<Case, UINT>>& info) const {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) + "Connections";
    }
};
