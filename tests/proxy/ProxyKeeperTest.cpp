// The keeper executable itself, driven as a starting copy drives it: its socket is claimed in
// a folder of the test's, and its starter's connection is one end of a pair the test holds.
// It reports a tinyproxy that could not listen as a failure, serves the copies that remain
// when its starter has gone before the answer, ends soon after its tinyproxy dies or its last
// copy hangs up, leaving no socket behind, answers no other user, and leaves no copy of its
// configuration once tinyproxy has read it. Each case uses a free port of its own.
#include "platform/proxy/ProxyKeeper.h"
#include "platform/core/Descriptor.h"
#include "platform/proxy/KeeperProtocol.h"
#include "platform/proxy/KeeperSocket.h"
#include "tests/support/ListeningProcesses.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ProcessParent.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kAnswerLimit = std::chrono::seconds(10);
// The keeper learns of its tinyproxy's end (SIGCHLD) and of its last copy's hang-up at once,
// and ends within a second.
constexpr auto kEndLimit = std::chrono::milliseconds(1500);
// Once its copies have gone it stops tinyproxy too, which may take longer under a sanitizer.
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr char kStamp[] = "stamp";
constexpr char kPassword[] = "CompanyPassw0rd";
constexpr uid_t kOtherUser = 54321;

bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    return WaitUntil([pid] { return LiveParentOf(pid) < 0; }, limit, std::chrono::milliseconds(10));
}

// A descriptor above the numbers the keeper gets its own as, so that moving it there copies it.
int AboveKeeperNumbers(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kKeeperStarterFd + 1);
    ::close(fd);
    return moved;
}

// Connects to path as user uid from a child process; 0 when the keeper answered it, 1 when it
// hung up without an answer, 2 when the child could not connect.
int MeetAs(uid_t uid, const std::string& path) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!BecomeUserTiedToParent(uid, parent)) {
            ::_exit(2);
        }
        const Descriptor connection(ConnectToKeeper(path));
        if (connection.Get() < 0) {
            ::_exit(2);
        }
        const std::optional<std::string> message =
            ReadKeeperMessage(connection.Get(), kAnswerLimit);
        ::_exit(message && ParseKeeperAnswer(*message) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProxyKeeperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_runtimeDir.isValid());
        m_socket = Path("keeper.sock");
    }
    void TearDown() override {
        m_starter.Reset(); // the keeper then ends, and takes its tinyproxy along
        m_copy.Reset();
        if (m_keeper > 0) {
            EXPECT_TRUE(EndsWithin(m_keeper, kStopLimit)) << "the keeper outlived its copies";
        }
    }

    std::string Path(const char* name) const { return m_dir.filePath(name).toStdString(); }

    std::string WriteConfig(const std::string& path, std::uint16_t port) const {
        WriteFileBytes(path, "Port " + std::to_string(port) +
                                 "\nListen 127.0.0.1\nAllow 127.0.0.1\nLogLevel Warning\n");
        return path;
    }

    // Claims the socket and starts the keeper on it, whose first process forks it off and is
    // reaped here; the test keeps the starter's end of its connection.
    void Start(std::uint16_t port, const std::string& config) {
        KeeperRendezvous claim = MeetKeeper(m_socket, std::chrono::seconds(1));
        ASSERT_GE(claim.listener.Get(), 0) << claim.strError;
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        m_starter.Reset(pair[0]);
        const Descriptor listener(AboveKeeperNumbers(claim.listener.Release()));
        const Descriptor keepersEnd(AboveKeeperNumbers(pair[1]));
        // The company proxy's line, which only the configuration copy may hold.
        const KeeperStart start{kStamp,
                                {"Upstream http alice:" + std::string(kPassword) + "@127.0.0.1:9"}};
        ASSERT_TRUE(SendKeeperMessage(m_starter.Get(), FormatKeeperStart(start)));
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, listener.Get(), kKeeperListenerFd);
        ::posix_spawn_file_actions_adddup2(&actions, keepersEnd.Get(), kKeeperStarterFd);
        const std::string strPort = std::to_string(port);
        const char* const argv[] = {TORVANE_PROXY_KEEPER, strPort.c_str(), config.c_str(),
                                    m_socket.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv),
                                environ),
                  0);
        ::posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // The keeper's answer on connection, and the keeper as its tinyproxy's parent when ready.
    std::optional<KeeperAnswer> Answer(const Descriptor& connection) {
        const std::optional<std::string> message =
            ReadKeeperMessage(connection.Get(), kAnswerLimit);
        std::optional<KeeperAnswer> answer = message ? ParseKeeperAnswer(*message) : std::nullopt;
        if (answer && answer->bReady) {
            m_keeper = LiveParentOf(answer->proxyPid);
        }
        return answer;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_runtimeDir; // where the keeper writes its configuration copy
    const ScopedEnv m_runtimeVariable{"XDG_RUNTIME_DIR", m_runtimeDir.path().toStdString()};
    std::string m_socket;
    Descriptor m_starter;
    Descriptor m_copy; // another copy's connection, made through the socket
    pid_t m_keeper = -1;
};

// Another program holds the port: tinyproxy cannot listen, and the keeper must not take
// that program's listener for its own.
TEST_F(ProxyKeeperTest, ReportsAFailureWhenAnotherProgramHoldsThePort) {
    std::uint16_t port = 0;
    const Descriptor held(ListenOnLoopback(port));
    ASSERT_NO_FATAL_FAILURE(Start(port, WriteConfig(Path("tinyproxy.conf"), port)));
    const std::optional<KeeperAnswer> answer = Answer(m_starter);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->bReady);
    EXPECT_NE(answer->strReason, "");
}

TEST_F(ProxyKeeperTest, EndsSoonAfterItsProxyDies) {
    const std::uint16_t port = FreeLoopbackPort();
    ASSERT_NO_FATAL_FAILURE(Start(port, WriteConfig(Path("tinyproxy.conf"), port)));
    const std::optional<KeeperAnswer> answer = Answer(m_starter);
    ASSERT_TRUE(answer && answer->bReady);
    ASSERT_GT(m_keeper, 1);
    ASSERT_EQ(::kill(answer->proxyPid, SIGKILL), 0);
    EXPECT_TRUE(EndsWithin(m_keeper, kEndLimit)) << "the keeper ran on without its proxy";
}

// Every copy is answered alike; once the last has hung up the keeper ends within a second,
// and its socket is gone with it.
TEST_F(ProxyKeeperTest, EndsWithinASecondOfItsLastCopyAndLeavesNoSocket) {
    const std::uint16_t port = FreeLoopbackPort();
    ASSERT_NO_FATAL_FAILURE(Start(port, WriteConfig(Path("tinyproxy.conf"), port)));
    const std::optional<KeeperAnswer> starters = Answer(m_starter);
    ASSERT_TRUE(starters && starters->bReady);
    m_copy.Reset(ConnectToKeeper(m_socket));
    const std::optional<KeeperAnswer> answer = Answer(m_copy);
    EXPECT_EQ(answer, starters);
    EXPECT_EQ(starters->credentials.rfind("torvane:", 0), 0u) << starters->credentials;
    EXPECT_EQ(starters->stamp, kStamp);
    m_starter.Reset();
    EXPECT_FALSE(EndsWithin(m_keeper, std::chrono::milliseconds(300)))
        << "the keeper ended under a copy";
    m_copy.Reset();
    EXPECT_TRUE(EndsWithin(m_keeper, kEndLimit)) << "the keeper outlived its last copy";
    EXPECT_NE(::access(m_socket.c_str(), F_OK), 0) << "the keeper left its socket behind";
}

// The copy that started it has gone before the keeper could answer: the keeper's write
// fails, and it keeps its proxy for the copies still there.
TEST_F(ProxyKeeperTest, ServesTheCopiesLeftWhenItsStarterHasGone) {
    const std::uint16_t port = FreeLoopbackPort();
    ASSERT_NO_FATAL_FAILURE(Start(port, WriteConfig(Path("tinyproxy.conf"), port)));
    m_copy.Reset(ConnectToKeeper(m_socket));
    m_starter.Reset(); // no one reads its answer
    const std::optional<KeeperAnswer> answer = Answer(m_copy);
    ASSERT_TRUE(answer && answer->bReady);
    // The answer to the starter is written right after tinyproxy listens: give a keeper that
    // would die of it time to do so.
    EXPECT_FALSE(EndsWithin(m_keeper, std::chrono::milliseconds(500)));
    EXPECT_EQ(ProcessesListeningOnLoopback(port), std::vector<pid_t>{answer->proxyPid});
}

// The socket lets in whoever may enter its folder; the keeper still answers this user alone,
// as OpenSSH's multiplexing master checks its peer.
TEST_F(ProxyKeeperTest, AnswersNoOtherUser) {
    const std::uint16_t port = FreeLoopbackPort();
    ASSERT_NO_FATAL_FAILURE(Start(port, WriteConfig(Path("tinyproxy.conf"), port)));
    ASSERT_TRUE(Answer(m_starter));
    ASSERT_EQ(::chmod(m_dir.path().toStdString().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(m_socket.c_str(), 0777), 0);
    EXPECT_EQ(MeetAs(kOtherUser, m_socket), 1);
    EXPECT_EQ(MeetAs(::getuid(), m_socket), 0);
}

// The copy of the configuration holds the secret and the company password: it is gone,
// with its folder, once tinyproxy listens, and the secret is tinyproxy's: a request without
// it gets 407.
TEST_F(ProxyKeeperTest, RemovesItsConfigurationCopyOnceTheProxyListens) {
    const std::uint16_t port = FreeLoopbackPort();
    ASSERT_NO_FATAL_FAILURE(Start(port, WriteConfig(Path("tinyproxy.conf"), port)));
    const std::optional<KeeperAnswer> answer = Answer(m_starter);
    ASSERT_TRUE(answer && answer->bReady);
    const QDir runtime(m_runtimeDir.path());
    EXPECT_EQ(runtime.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString(),
              "");
    EXPECT_EQ(FilesHolding(m_runtimeDir.path().toStdString(), kPassword), "");
    const std::string refused = GetThroughProxy(port, "http://127.0.0.1:9/", "");
    EXPECT_EQ(refused.substr(0, 12).substr(9), "407") << refused.substr(0, 200);
}

} // namespace
