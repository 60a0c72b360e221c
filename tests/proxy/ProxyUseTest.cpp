// The proxy the program brings up at start: on a port where nothing listens it starts
// tinyproxy with the program's own configuration, reachable on 127.0.0.1 only, and that
// proxy ends with the program however the program ends; a proxy already there is used as it
// is; anything else there, or a tinyproxy that cannot start, is said on standard error and
// is not fatal. Each case uses a free port of its own, never 8888.
#include "platform/proxy/ProxyUse.h"
#include "platform/proxy/KeeperSocket.h"
#include "platform/proxy/TcpSocketTable.h"
#include "tests/proxy/ProjectProxyConfig.h"
#include "tests/support/DyingChild.h"
#include "tests/support/ListeningProcesses.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ProcessParent.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StrangerListener.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kPortFreeLimit = std::chrono::seconds(5);
constexpr auto kStartLimit = std::chrono::seconds(15);
// The keeper ends within a second of its last copy's end; stopping tinyproxy may take longer
// under a sanitizer.
constexpr auto kLastCopyLimit = std::chrono::seconds(3);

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

// What a folder holds, hidden entries and sockets included.
std::string EntriesIn(const QString& dir) {
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    return QDir(dir).entryList(all).join(", ").toStdString();
}

std::string Where(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// The keeper, behind a script that marks in dir that it has been run and then waits (10 s at
// most) for the file "gate" there before it runs the keeper: a keeper slow to start.
std::string WriteGatedKeeper(const std::string& dir) {
    const std::string path = dir + "/gated-keeper";
    WriteFileBytes(path, "#!/bin/sh\n"
                         ": > '" +
                             dir +
                             "/keeper-waits'\n"
                             "i=0\n"
                             "while [ ! -e '" +
                             dir +
                             "/gate' ] && [ $i -lt 500 ]; do\n"
                             "    sleep 0.02; i=$((i + 1))\n"
                             "done\n"
                             "exec '" TORVANE_PROXY_KEEPER "' \"$@\"\n");
    EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
    return path;
}

// Runs argv with this process's environment and its standard output thrown away.
pid_t SpawnQuietly(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()),
                      environ) != 0) {
        pid = -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Each case gets a free port and the program's configuration moved to it.
class ProxyUseTest : public ::testing::Test {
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

TEST_F(ProxyUseTest, StartsAProxyOnLoopbackOnlyWhenNothingListens) {
    const std::string content = MakeContent(70 * 1024);
    TestHttpServer server(content);
    {
        const ProxyUse proxyUse;
        ASSERT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::Started);
        EXPECT_GT(proxyUse.ProxyPid(), 0);
        // Bound to 127.0.0.1 alone: no other IPv4 address, no IPv6 one.
        EXPECT_EQ(Listeners(m_port), std::vector<TcpEndpoint>{TcpEndpoint::Loopback4(m_port)});
        const std::string answer =
            GetThroughProxy(m_port, server.Url("/file.bin"), proxyUse.Credentials());
        EXPECT_EQ(answer.substr(0, 12).substr(9), "200") << answer.substr(0, 200);
        EXPECT_TRUE(answer.ends_with(content)) << answer.substr(0, 200);
    }
    EXPECT_TRUE(LoopbackPortFreedWithin(m_port, kPortFreeLimit)) << "the proxy outlived its user";
}

// Two copies share one keeper, met on its socket; within a second of the last one's end it
// has gone with its proxy, and the runtime folder is as it was before.
TEST_F(ProxyUseTest, CopiesShareOneKeeperThatLeavesNothingBehind) {
    QTemporaryDir runtimeDir;
    ASSERT_TRUE(runtimeDir.isValid());
    const ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtimeDir.path().toStdString());
    {
        const ProxyUse first;
        ASSERT_EQ(first.GetOutcome(), ProxyUse::Outcome::Started);
        const ProxyUse second;
        EXPECT_EQ(second.GetOutcome(), ProxyUse::Outcome::TrustedProxyFound);
        EXPECT_EQ(second.Credentials(), first.Credentials());
        EXPECT_NE(first.Credentials(), "");
    }
    EXPECT_TRUE(LoopbackPortFreedWithin(m_port, kLastCopyLimit)) << "the proxy outlived its users";
    EXPECT_TRUE(WaitUntil([&] { return EntriesIn(runtimeDir.path()).empty(); }, kLastCopyLimit))
        << EntriesIn(runtimeDir.path());
}

TEST_F(ProxyUseTest, UsesAProxyThatAlreadyAnswers) {
    const LocalProxy existing;
    SetLocalProxyForTests(existing.Port(), WriteProjectProxyConfig(Dir(), existing.Port()),
                          TORVANE_PROXY_KEEPER);
    const ProxyUse proxyUse;
    EXPECT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::TrustedProxyFound);
    EXPECT_EQ(proxyUse.ProxyPid(), -1);
    EXPECT_EQ(::kill(existing.Pid(), 0), 0) << "the proxy that was there has gone";
}

// What answers the probe on the port, and what ProxyUse must make of it: a proxy
// refuses, asks for credentials or cannot reach the probe's address; anything else is not
// one, and a line on standard error says so.
struct HolderCase {
    const char* name;
    const char* answer; // nullptr: accepts and never answers
    ProxyUse::Outcome outcome;
};

class HeldPortTest : public ProxyUseTest, public ::testing::WithParamInterface<HolderCase> {};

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
    const ProxyUse proxyUse;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(proxyUse.GetOutcome(), GetParam().outcome);
    EXPECT_EQ(proxyUse.ProxyPid(), -1);
    const std::string held = "127.0.0.1:" + std::to_string(holder.Port()) +
                             " is held by a program that is not an HTTP proxy";
    if (GetParam().outcome == ProxyUse::Outcome::PortHeld) {
        EXPECT_NE(said.find(held), std::string::npos) << said;
    } else {
        EXPECT_EQ(said, "");
    }
}

using Outcome = ProxyUse::Outcome;
INSTANTIATE_TEST_SUITE_P(
    Holders, HeldPortTest,
    ::testing::Values(
        HolderCase{"ProxyRefusing", "HTTP/1.0 403 Filtered\r\n\r\n", Outcome::TrustedProxyFound},
        HolderCase{"ProxyAskingCredentials", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
                   Outcome::TrustedProxyFound},
        HolderCase{"ProxyUnableToConnect", "HTTP/1.1 502 Bad Gateway\r\n\r\n",
                   Outcome::TrustedProxyFound},
        HolderCase{"Silent", nullptr, Outcome::PortHeld},
        HolderCase{"WebServerNotFound", "HTTP/1.1 404 Not Found\r\n\r\n", Outcome::PortHeld},
        HolderCase{"WebServerServing", "HTTP/1.1 200 OK\r\n\r\n", Outcome::PortHeld},
        HolderCase{"OtherProtocol", "SSH-2.0-OpenSSH_9.2\r\n", Outcome::PortHeld}),
    [](const ::testing::TestParamInfo<HolderCase>& param) { return param.param.name; });

// Another user's program on the port, answering as a proxy would: it is not used and is
// asked nothing, and one line says whose it is.
TEST_F(ProxyUseTest, AsksAnotherUsersListenerNothing) {
    StrangerListener stranger("127.0.0.1", StrangerListener::kStranger,
                              "HTTP/1.0 403 Filtered\r\n\r\n");
    SetLocalProxyForTests(stranger.Port(), WriteProjectProxyConfig(Dir(), stranger.Port()),
                          TORVANE_PROXY_KEEPER);
    ::testing::internal::CaptureStderr();
    const ProxyUse proxyUse;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::HeldByStranger);
    EXPECT_EQ(stranger.Received(), "");
    EXPECT_EQ(said, "torvane: " + Where(stranger.Port()) +
                        " is held by uid 54321, not by this user, root or a system account; "
                        "nothing is sent there, and downloads through it fail\n");
}

// Configurations with which tinyproxy cannot come up, and what ProxyUse must say.
struct BadConfigCase {
    const char* name;
    const char* text; // nullptr: no file at all
    const char* said;
};

class BadConfigTest : public ProxyUseTest, public ::testing::WithParamInterface<BadConfigCase> {};

TEST_P(BadConfigTest, SaysWhyAndGoesOn) {
    const std::string path = Dir() + "/bad.conf";
    if (GetParam().text != nullptr) {
        WriteFileBytes(path, "Port " + std::to_string(m_port) + "\n" + GetParam().text);
    }
    SetLocalProxyForTests(m_port, path, TORVANE_PROXY_KEEPER);
    ::testing::internal::CaptureStderr();
    const ProxyUse proxyUse;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(proxyUse.GetOutcome(), ProxyUse::Outcome::CannotStart);
    EXPECT_EQ(proxyUse.ProxyPid(), -1);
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

class ProgramDeathTest : public ProxyUseTest, public ::testing::WithParamInterface<Death> {};

TEST_P(ProgramDeathTest, TakesTheProxyAlong) {
    const StartedInChild started = StartInDyingChild(
        TORVANE_DYING_PROXY_USER, {std::to_string(m_port), WriteProjectProxyConfig(Dir(), m_port)},
        GetParam(), kStartLimit);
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

// A copy killed while its keeper is slow to start, with the company password in its proxy
// settings: the keeper still comes up for the copy that remains, and the password is in no
// file before it, nor once its tinyproxy listens, and in neither process's environment.
TEST_F(ProxyUseTest, AStarterKilledDuringASlowKeeperStartLeavesNoPasswordBehind) {
    static constexpr char kPassword[] = "CompanyPassw0rd";
    QTemporaryDir runtimeDir;
    ASSERT_TRUE(runtimeDir.isValid());
    const std::string runtime = runtimeDir.path().toStdString();
    const ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime);
    const ScopedEnv proxyVariable("http_proxy",
                                  "http://alice:" + std::string(kPassword) + "@127.0.0.1:9");
    std::string strError;
    const std::optional<std::string> socketPath = KeeperSocketPath(m_port, strError);
    ASSERT_TRUE(socketPath) << strError;

    const pid_t starter =
        SpawnQuietly({TORVANE_DYING_PROXY_USER, "killed", std::to_string(m_port),
                      WriteProjectProxyConfig(Dir(), m_port), WriteGatedKeeper(Dir())});
    ASSERT_GT(starter, 0);
    const bool bKeeperWaits = WaitUntil(
        [&] { return ::access((Dir() + "/keeper-waits").c_str(), F_OK) == 0; }, kStartLimit);
    // The copy has sent its settings, password included, on the connection its keeper will
    // read, and written no file; it waits for its keeper, whose socket another copy meets
    // meanwhile.
    const std::string heldBeforeKill = FilesHolding(runtime, kPassword);
    Descriptor remainingCopy(ConnectToKeeper(*socketPath));
    ::kill(starter, SIGKILL);
    int status = 0;
    ::waitpid(starter, &status, 0);
    WriteFileBytes(Dir() + "/gate", "");
    ASSERT_TRUE(bKeeperWaits) << "the copy did not start its keeper";
    ASSERT_GE(remainingCopy.Get(), 0) << "the copy's keeper socket is not there";
    EXPECT_EQ(heldBeforeKill, "");

    std::vector<pid_t> proxies;
    ASSERT_TRUE(WaitUntil(
        [&] {
            proxies = ProcessesListeningOnLoopback(m_port);
            return !proxies.empty();
        },
        kStartLimit))
        << "the keeper did not start tinyproxy once its starter had gone";
    const pid_t keeper = LiveParentOf(proxies.front());
    for (const pid_t pid : {keeper, proxies.front()}) {
        const std::string environment = ReadFileBytes("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_NE(environment.find("XDG_RUNTIME_DIR="), std::string::npos) << pid;
        EXPECT_EQ(environment.find(kPassword), std::string::npos) << pid;
        EXPECT_EQ(environment.find("_proxy="), std::string::npos) << pid;
    }
    EXPECT_TRUE(WaitUntil([&] { return FilesHolding(runtime, kPassword).empty(); }, kPortFreeLimit))
        << FilesHolding(runtime, kPassword);

    remainingCopy.Reset(); // the keeper then ends, and takes its tinyproxy along
    EXPECT_TRUE(LoopbackPortFreedWithin(m_port, kPortFreeLimit));
}

} // namespace
