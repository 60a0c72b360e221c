// The program's own proxy forwards through the proxy the user's environment names. Another
// tinyproxy on a free port plays a company proxy that wants a user name and password; the
// start-up (ProxyUse) starts the program's proxy with http_proxy and https_proxy naming it (the
// password escaped, as in a URL), and the engine's proxy build downloads through it, plainly
// and over https. The company proxy sees the request or the CONNECT, unless no_proxy names
// the host; the file is exact either way, the private configuration is gone once the proxy
// runs, and no credential reaches standard error.
#include "engine/ControlThread.h"
#include "engine/HeadlessHost.h"
#include "platform/core/MessageBox.h"
#include "platform/core/ProxyHooks.h"
#include "platform/core/Thread.h"
#include "platform/proxy/KeeperSocket.h"
#include "platform/proxy/ProxyUse.h"
#include "tests/proxy/ProjectProxyConfig.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ProcessParent.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TlsFront.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace {

constexpr char kSecret[] = "s3cret";
constexpr uid_t kOtherUser = 54321;
// The company proxy's credentials, and the same in a proxy URL with its dot escaped.
constexpr char kCompanyAuth[] = "BasicAuth alice s3cret.pw\n";
constexpr char kUserInfo[] = "alice:s3cret%2Epw";

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

std::atomic<int> g_nMessages{0};

class UpstreamProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_runtimeDir.isValid());
        ASSERT_TRUE(m_saveDir.isValid());
        for (const char* pszName : kProxyVariables) {
            m_env.push_back(std::make_unique<ScopedEnv>(pszName));
        }
        SetEnv("XDG_RUNTIME_DIR", m_runtimeDir.path().toStdString());
        m_port = FreeLoopbackPort();
        SetLocalProxyForTests(m_port, WriteProjectProxyConfig(m_dir.path().toStdString(), m_port),
                              TORVANE_PROXY_KEEPER);
        g_nMessages = 0;
        SetMessageBoxPresenter([](const CString&, const CString&, UINT) {
            ++g_nMessages;
            return IDOK;
        });
    }
    void TearDown() override {
        InstallProxyPolicyFor(nullptr);
        SetProxyHooks({});
        SetMessageBoxPresenter(nullptr);
        SetLocalProxyForTests(0, {}, {});
    }

    void SetEnv(const char* pszName, const std::string& strValue) {
        m_env.push_back(std::make_unique<ScopedEnv>(pszName, strValue));
    }

    // The folders left in $XDG_RUNTIME_DIR, where the private configuration goes in a folder
    // of its own (beside the keeper's socket, by which running copies share the proxy).
    std::string RuntimeEntries() const {
        return QDir(m_runtimeDir.path())
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .join(", ")
            .toStdString();
    }

    // The file the engine's proxy build downloads from url with three connections.
    std::string Download(const std::string& url) {
        const std::string folder = m_saveDir.path().toStdString();
        CHeadlessHost host(CString(QString::fromStdString(url)),
                           CString(QString::fromStdString(folder)), 3);
        if (AfxBeginThread(ControlThreadProc, &host) == nullptr) {
            ADD_FAILURE() << "could not start the controller";
            return {};
        }
        EXPECT_TRUE(host.WaitForEnableCall(kEngineWaitLimit)) << "the download did not end";
        EXPECT_TRUE(WaitForEngineThreads());
        EXPECT_EQ(g_nMessages, 0) << "the download ended with an error message";
        return ReadFileBytes(folder + "/file.bin");
    }

    const LocalProxy m_company{kCompanyAuth};
    const ScopedTrustedAuthority m_trusted;
    std::uint16_t m_port = 0;

    QTemporaryDir m_runtimeDir;

  private:
    QTemporaryDir m_dir;
    QTemporaryDir m_saveDir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

struct RouteCase {
    const char* name;
    bool bHttps;
    const char* noProxy; // nullptr: not set
};

void PrintTo(const RouteCase& routeCase, std::ostream* pOut) {
    *pOut << routeCase.name;
}

class UpstreamRouteTest : public UpstreamProxyTest,
                          public ::testing::WithParamInterface<RouteCase> {};

TEST_P(UpstreamRouteTest, DownloadsThroughTheCompanyProxyUnlessNoProxyNamesTheHost) {
    const std::string content = MakeContent(300 * 1024 + 7);
    TestHttpServer server(content);
    std::optional<TlsFront> front;
    if (GetParam().bHttps) {
        front.emplace(m_trusted.Authority().Issue("IP:127.0.0.1"), server.Port());
    }
    const std::string company = "http://" + std::string(kUserInfo) + "@" + m_company.Address();
    SetEnv("http_proxy", company);
    SetEnv("https_proxy", company);
    if (GetParam().noProxy != nullptr) {
        SetEnv("no_proxy", GetParam().noProxy);
    }

    ::testing::internal::CaptureStderr();
    std::string downloaded;
    {
        ProxyUse proxyUse;
        EXPECT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::Started);
        EXPECT_EQ(RuntimeEntries(), "") << "the private configuration outlived the start";
        InstallProxyPolicyFor(&proxyUse); // as the program's start-up does
        downloaded = Download(front ? front->Url() : server.Url());
        InstallProxyPolicyFor(nullptr);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(downloaded == content) << downloaded.size() << " bytes, not the server's";
    const std::string seen = m_company.Log();
    const std::string request =
        front ? "CONNECT 127.0.0.1:" + std::to_string(front->Port()) : "GET " + server.Url();
    if (GetParam().noProxy == nullptr) {
        EXPECT_NE(seen.find(request), std::string::npos) << seen;
    } else {
        EXPECT_EQ(seen.find("Request"), std::string::npos) << seen;
    }
    EXPECT_EQ(said.find(kSecret), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Routes, UpstreamRouteTest,
    ::testing::Values(RouteCase{"Plain", false, nullptr}, RouteCase{"Https", true, nullptr},
                      RouteCase{"PlainNoProxy", false, "example.com,127.0.0.1"},
                      RouteCase{"HttpsNoProxy", true, "localhost 127.0.0.0/8"}),
    [](const ::testing::TestParamInfo<RouteCase>& param) { return param.param.name; });

// A proxy tinyproxy cannot forward through is not bypassed: the program's proxy does not
// start, and standard error says why without the setting's user name and password.
TEST_F(UpstreamProxyTest, SaysWhyItCannotForwardWithoutTheCredentials) {
    SetEnv("https_proxy", "https://" + std::string(kUserInfo) + "@" + m_company.Address());
    ::testing::internal::CaptureStderr();
    const ProxyUse proxyUse;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::CannotStart);
    EXPECT_NE(said.find("could not start tinyproxy on 127.0.0.1:" + std::to_string(m_port) +
                        " (https_proxy names an HTTPS proxy"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find(kSecret), std::string::npos) << said;
    EXPECT_EQ(said.find("alice"), std::string::npos) << said;
    EXPECT_FALSE(IsListeningOnLoopback(m_port));
    EXPECT_EQ(RuntimeEntries(), "");
}

// A copy started while another copy's proxy runs uses that proxy, which forwards as the
// starter's environment said: a copy whose environment says otherwise is told so, once.
struct SettingsCase {
    const char* name;
    const char* secondProxy; // the second copy's http_proxy; nullptr: the same as the first's
    bool bSaid;
};

class OtherSettingsTest : public UpstreamProxyTest,
                          public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(OtherSettingsTest, AreSaidOnStandardError) {
    SetEnv("http_proxy", "http://" + std::string(kUserInfo) + "@" + m_company.Address());
    const ProxyUse first;
    ASSERT_EQ(first.GetOutcome(), ProxyUse::Outcome::Started);
    if (GetParam().secondProxy != nullptr) {
        SetEnv("http_proxy", GetParam().secondProxy);
    }
    ::testing::internal::CaptureStderr();
    const ProxyUse second;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(second.GetOutcome(), ProxyUse::Outcome::TrustedProxyFound);
    const std::string line = "torvane: the proxy on 127.0.0.1:" + std::to_string(m_port) +
                             " was started by another copy with other proxy settings";
    EXPECT_EQ(said.find(line) != std::string::npos, GetParam().bSaid) << said;
    EXPECT_EQ(said.find(kSecret), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OtherSettingsTest,
    ::testing::Values(SettingsCase{"Same", nullptr, false},
                      SettingsCase{"OtherProxy", "http://other.example:3128", true},
                      SettingsCase{"NoProxy", "", true}),
    [](const ::testing::TestParamInfo<SettingsCase>& param) { return param.param.name; });

// The socket left by a keeper of ours that was killed says nothing about a proxy that no
// keeper of ours started (the company proxy here, playing tinyproxy's own service).
TEST_F(UpstreamProxyTest, AnOldKeeperSocketDoesNotJudgeAProxyNotOurs) {
    std::string strError;
    const std::optional<std::string> socketPath = KeeperSocketPath(m_company.Port(), strError);
    ASSERT_TRUE(socketPath) << strError;
    KeeperRendezvous claim = MeetKeeper(*socketPath, std::chrono::seconds(1));
    ASSERT_GE(claim.listener.Get(), 0) << claim.strError;
    claim.listener.Reset(); // its keeper was killed: the socket stays, and no one listens
    SetLocalProxyForTests(m_company.Port(),
                          WriteProjectProxyConfig(m_runtimeDir.path().toStdString(), m_port),
                          TORVANE_PROXY_KEEPER);
    ::testing::internal::CaptureStderr();
    const ProxyUse proxyUse;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::TrustedProxyFound);
    EXPECT_EQ(said, "");
    EXPECT_NE(::access(socketPath->c_str(), F_OK), 0) << "the old socket was left";
}

// The proxy's secret keeps another user of the machine out: without it the program's proxy
// answers 407 and never reaches the company proxy, whose password it holds.
TEST_F(UpstreamProxyTest, AnotherUserGets407AndNeverTheCompanyProxy) {
    TestHttpServer server("payload");
    const std::string company = "http://" + std::string(kUserInfo) + "@" + m_company.Address();
    SetEnv("http_proxy", company);
    const ProxyUse proxyUse;
    ASSERT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::Started);

    const std::string theirs = GetThroughProxyAs(kOtherUser, m_port, server.Url());
    EXPECT_TRUE(theirs.starts_with("HTTP/1.0 407 ") || theirs.starts_with("HTTP/1.1 407 "))
        << theirs.substr(0, 200);
    EXPECT_EQ(m_company.Log().find("Request"), std::string::npos) << m_company.Log();

    const std::string ours = GetThroughProxy(m_port, server.Url(), proxyUse.Credentials());
    EXPECT_TRUE(ours.ends_with("payload")) << ours.substr(0, 200);
}

// The company password is in the program's proxy's memory alone once it runs: neither in
// the keeper's nor in tinyproxy's environment, nor in any file under the runtime folder.
TEST_F(UpstreamProxyTest, LeavesThePasswordInNoEnvironmentAndNoFile) {
    SetEnv("http_proxy", "http://" + std::string(kUserInfo) + "@" + m_company.Address());
    SetEnv("HTTPS_PROXY", "http://" + std::string(kUserInfo) + "@" + m_company.Address());
    const ProxyUse proxyUse;
    ASSERT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::Started);
    const pid_t keeper = LiveParentOf(proxyUse.ProxyPid());
    ASSERT_GT(keeper, 1);
    for (const pid_t pid : {keeper, proxyUse.ProxyPid()}) {
        const std::string environment = ReadFileBytes("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_NE(environment.find("XDG_RUNTIME_DIR="), std::string::npos) << pid;
        EXPECT_EQ(environment.find(kSecret), std::string::npos) << pid;
        EXPECT_EQ(environment.find("_proxy="), std::string::npos) << pid;
        EXPECT_EQ(environment.find("_PROXY="), std::string::npos) << pid;
    }
    EXPECT_EQ(FilesHolding(m_runtimeDir.path().toStdString(), kSecret), "");
}

} // namespace
