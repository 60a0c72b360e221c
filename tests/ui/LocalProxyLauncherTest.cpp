// The proxy the program brings up at start: on a port where nothing listens it starts
// tinyproxy with the program's own configuration, reachable on 127.0.0.1 only, and that
// proxy ends with the program however the program ends; a proxy already there is used as it
// is; anything else there, or a tinyproxy that cannot start, is said on standard error and
// is not fatal. Each case uses a free port of its own, never 8888.
#include "platform/gui/LocalProxyLauncher.h"
#include "engine/HttpRequestSetup.h"
#include "platform/core/ProxySecret.h"
#include "platform/core/TcpSocketTable.h"
#include "tests/support/DyingChild.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/StrangerListener.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/ui/ProjectProxyConfig.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kPortFreeLimit = std::chrono::seconds(5);
constexpr auto kStartLimit = std::chrono::seconds(15);

// The local ends of every listening TCP socket on port, IPv4 and IPv6.
std::vector<TcpEndpoint> Listeners(std::uint16_t port) {
    std::vector<TcpEndpoint> listeners;
    for (const TcpSocketEntry& entry : ReadTcpSockets()) {
        if (entry.bListening && entry.local.port == port) {
            listeners.push_back(entry.local);
        }
    }
    return listeners;
}

std::string Where(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Each case gets a free port and the program's configuration moved to it.
class LocalProxyLauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_port = FreeLoopbackPort();
        SetLocalProxyForTests(m_port, WriteProjectProxyConfig(Dir(), m_port), TORVANE_PROXY_KEEPER);
    }
    void TearDown() override { SetLocalProxyForTests(0, {}, {}); }

    std::string Dir() const { return m_dir.path().toStdString(); }

    QTemporaryDir m_dir;
    std::uint16_t m_port = 0;
};

TEST_F(LocalProxyLauncherTest, StartsAProxyOnLoopbackOnlyWhenNothingListens) {
    const std::string content = MakeContent(70 * 1024);
    TestHttpServer server(content);
    {
        const LocalProxyLauncher launcher;
        ASSERT_EQ(launcher.GetOutcome(), LocalProxyLauncher::Outcome::Started);
        EXPECT_GT(launcher.ProxyPid(), 0);
        // Bound to 127.0.0.1 alone: no other IPv4 address, no IPv6 one.
        EXPECT_EQ(Listeners(m_port), std::vector<TcpEndpoint>{TcpEndpoint::Loopback4(m_port)});
        const std::string answer =
            GetThroughProxy(m_port, server.Url("/file.bin"), LocalProxyCredentials(Where(m_port)));
        EXPECT_EQ(answer.substr(0, 12).substr(9), "200") << answer.substr(0, 200);
        EXPECT_TRUE(answer.ends_with(content)) << answer.substr(0, 200);
    }
    EXPECT_TRUE(LoopbackPortFreedWithin(m_port, kPortFreeLimit))
        << "the proxy outlived its launcher";
}

TEST_F(LocalProxyLauncherTest, UsesAProxyThatAlreadyAnswers) {
    const LocalProxy existing;
    SetLocalProxyForTests(existing.Port(), WriteProjectProxyConfig(Dir(), existing.Port()),
                          TORVANE_PROXY_KEEPER);
    const LocalProxyLauncher launcher;
    EXPECT_EQ(launcher.GetOutcome(), LocalProxyLauncher::Outcome::AlreadyServed);
    EXPECT_EQ(launcher.ProxyPid(), -1);
    EXPECT_EQ(::kill(existing.Pid(), 0), 0) << "the proxy that was there has gone";
}

// What answers the probe on the port, and what the launcher must make of it: a proxy
// refuses, asks for credentials or cannot reach the probe's address; anything else is not
// one, and a line on standard error says so.
struct HolderCase {
    const char* name;
    const char* answer; // nullptr: accepts and never answers
    LocalProxyLauncher::Outcome outcome;
};

class HeldPortTest : public LocalProxyLauncherTest,
                     public ::testing::WithParamInterface<HolderCase> {};

TEST_P(HeldPortTest, UsesAProxyAndReportsAnythingElse) {
    const char* answer = GetParam().answer;
    LoopbackListener holder([answer](int fd) {
        if (answer != nullptr) {
            SendAll(fd, answer);
            return;
        }
        char byte = 0;
        while (::recv(fd, &byte, 1, 0) > 0) { // silent until the listener stops
        }
    });
    SetLocalProxyForTests(holder.Port(), WriteProjectProxyConfig(Dir(), holder.Port()),
                          TORVANE_PROXY_KEEPER);
    ::testing::internal::CaptureStderr();
    const LocalProxyLauncher launcher;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher.GetOutcome(), GetParam().outcome);
    EXPECT_EQ(launcher.ProxyPid(), -1);
    const std::string held = "127.0.0.1:" + std::to_string(holder.Port()) +
                             " is held by a program that is not an HTTP proxy";
    if (GetParam().outcome == LocalProxyLauncher::Outcome::PortHeld) {
        EXPECT_NE(said.find(held), std::string::npos) << said;
    } else {
        EXPECT_EQ(said, "");
    }
}

using Outcome = LocalProxyLauncher::Outcome;
INSTANTIATE_TEST_SUITE_P(
    Holders, HeldPortTest,
    ::testing::Values(
        HolderCase{"ProxyRefusing", "HTTP/1.0 403 Filtered\r\n\r\n", Outcome::AlreadyServed},
        HolderCase{"ProxyAskingCredentials", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
                   Outcome::AlreadyServed},
        HolderCase{"ProxyUnableToConnect", "HTTP/1.1 502 Bad Gateway\r\n\r\n",
                   Outcome::AlreadyServed},
        HolderCase{"Silent", nullptr, Outcome::PortHeld},
        HolderCase{"WebServerNotFound", "HTTP/1.1 404 Not Found\r\n\r\n", Outcome::PortHeld},
        HolderCase{"WebServerServing", "HTTP/1.1 200 OK\r\n\r\n", Outcome::PortHeld},
        HolderCase{"OtherProtocol", "SSH-2.0-OpenSSH_9.2\r\n", Outcome::PortHeld}),
    [](const ::testing::TestParamInfo<HolderCase>& param) { return param.param.name; });

// Another user's program on the port, answering as a proxy would: it is not used and is
// asked nothing, and one line says whose it is.
TEST_F(LocalProxyLauncherTest, AsksAnotherUsersListenerNothing) {
    StrangerListener stranger("127.0.0.1", StrangerListener::kStranger,
                              "HTTP/1.0 403 Filtered\r\n\r\n");
    SetLocalProxyForTests(stranger.Port(), WriteProjectProxyConfig(Dir(), stranger.Port()),
                          TORVANE_PROXY_KEEPER);
    ::testing::internal::CaptureStderr();
    const LocalProxyLauncher launcher;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher.GetOutcome(), LocalProxyLauncher::Outcome::HeldByStranger);
    EXPECT_EQ(stranger.Received(), "");
    EXPECT_EQ(said, "torvane: " + Where(stranger.Port()) +
                        " is held by uid 54321, not by this user, root or a system account; "
                        "nothing is sent there, and downloads through it fail\n");
}

// Configurations with which tinyproxy cannot come up, and what the launcher must say.
struct BadConfigCase {
    const char* name;
    const char* text; // nullptr: no file at all
    const char* said;
};

class BadConfigTest : public LocalProxyLauncherTest,
                      public ::testing::WithParamInterface<BadConfigCase> {};

TEST_P(BadConfigTest, SaysWhyAndGoesOn) {
    const std::string path = Dir() + "/bad.conf";
    if (GetParam().text != nullptr) {
        WriteFileBytes(path, "Port " + std::to_string(m_port) + "\n" + GetParam().text);
    }
    SetLocalProxyForTests(m_port, path, TORVANE_PROXY_KEEPER);
    ::testing::internal::CaptureStderr();
    const LocalProxyLauncher launcher;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(launcher.GetOutcome(), LocalProxyLauncher::Outcome::CannotStart);
    EXPECT_EQ(launcher.ProxyPid(), -1);
    EXPECT_NE(said.find("could not start tinyproxy on 127.0.0.1:" + std::to_string(m_port)),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    EXPECT_FALSE(IsListeningOnLoopback(m_port));
}

INSTANTIATE_TEST_SUITE_P(
    Configs, BadConfigTest,
    ::testing::Values(BadConfigCase{"Missing", nullptr, "cannot read"},
                      // An address this machine does not have: tinyproxy cannot bind.
                      BadConfigCase{"UnboundAddress", "Listen 192.0.2.1\nAllow 127.0.0.1\n",
                                    "Could not create listening sockets"}),
    [](const ::testing::TestParamInfo<BadConfigCase>& param) { return param.param.name; });

class ProgramDeathTest : public LocalProxyLauncherTest,
                         public ::testing::WithParamInterface<Death> {};

TEST_P(ProgramDeathTest, TakesTheProxyAlong) {
    const StartedInChild started = StartInDyingChild(
        TORVANE_DYING_LAUNCHER_OWNER,
        {std::to_string(m_port), WriteProjectProxyConfig(Dir(), m_port)}, GetParam(), kStartLimit);
    const pid_t proxyPid = started.pid;
    ASSERT_GT(proxyPid, 0) << "the child did not start its proxy";

    const bool bFreed = LoopbackPortFreedWithin(m_port, kPortFreeLimit);
    if (!bFreed) {
        ::kill(proxyPid, SIGKILL); // our own leftover: do not leave it behind
    }
    EXPECT_TRUE(bFreed) << "tinyproxy " << proxyPid << " outlived the program that started it";
}

INSTANTIATE_TEST_SUITE_P(Deaths, ProgramDeathTest,
                         ::testing::Values(Death::Killed, Death::Aborted,
                                           Death::ExitedWithoutCleanUp));

// The program's own proxy, unless a test moves it: the engine sends to 127.0.0.1:8888 and
// the launcher serves that same port.
TEST(ProgramProxyTest, EngineAndLauncherMeetOn8888) {
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:8888");
    EXPECT_EQ(LocalProxyServer(), L"127.0.0.1:" + std::to_wstring(LocalProxyPort()));
}

} // namespace
