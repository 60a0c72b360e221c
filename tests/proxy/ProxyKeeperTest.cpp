// The keeper executable itself, driven as a starting copy drives it: its report descriptor
// is a pipe of the test's, the users' lock a file the test holds. It reports a tinyproxy
// that could not listen as a failure, lives on when its starter has gone before the report,
// ends soon after its tinyproxy dies, and removes a configuration copy once tinyproxy has
// read it. Each case uses a free port of its own.
#include "platform/proxy/ProxyKeeper.h"
#include "platform/core/Descriptor.h"
#include "platform/proxy/LoopbackListeners.h"
#include "platform/proxy/ProxyLockFiles.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ProcessParent.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kReportLimit = std::chrono::seconds(10);
// The keeper learns of its tinyproxy's end at once (SIGCHLD), and of its users' end within a
// quarter of a second.
constexpr auto kEndLimit = std::chrono::milliseconds(1500);
// Once its users have gone it stops tinyproxy too, which may take longer under a sanitizer.
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr int kReportFd = 3;

bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    return WaitUntil([pid] { return LiveParentOf(pid) < 0; }, limit, std::chrono::milliseconds(10));
}

class ProxyKeeperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_usersLock = Path("users");
        m_users.emplace(m_usersLock, FileLock::Kind::Shared, std::chrono::seconds(1));
        ASSERT_TRUE(m_users->Held()) << m_users->Error();
    }
    void TearDown() override {
        m_users.reset(); // the keeper then ends, and takes its tinyproxy along
        if (m_keeper > 0) {
            EXPECT_TRUE(EndsWithin(m_keeper, kStopLimit)) << "the keeper outlived its users";
        }
    }

    std::string Path(const char* name) const { return m_dir.filePath(name).toStdString(); }

    std::string WriteConfig(const std::string& path, std::uint16_t port) const {
        WriteFileBytes(path, "Port " + std::to_string(port) +
                                 "\nListen 127.0.0.1\nAllow 127.0.0.1\nLogLevel Warning\n");
        return path;
    }

    // Starts the keeper, whose first process forks it off and is reaped here; the read end
    // of its report pipe, for the caller to close.
    int Start(std::uint16_t port, const std::string& config, bool bRemoveConfig = false) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const Descriptor writeEnd(fds[1]);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), kReportFd);
        const std::string strPort = std::to_string(port);
        const char* const argv[] = {TORVANE_PROXY_KEEPER,
                                    strPort.c_str(),
                                    config.c_str(),
                                    m_usersLock.c_str(),
                                    bRemoveConfig ? kRemoveConfigArgument : nullptr,
                                    nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv),
                                environ),
                  0);
        ::posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return fds[0];
    }

    // The keeper's report line, and the keeper as its tinyproxy's parent when it is ready.
    std::string Report(const Descriptor& readEnd) {
        std::string text;
        char buffer[512];
        pollfd entry{readEnd.Get(), POLLIN, 0};
        while (text.find('\n') == std::string::npos &&
               ::poll(&entry, 1, static_cast<int>(kReportLimit.count() * 1000)) > 0) {
            const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        if (text.starts_with(kKeeperReady)) {
            m_keeper = LiveParentOf(static_cast<pid_t>(std::atoi(text.c_str() + 6)));
        }
        return text;
    }

    QTemporaryDir m_dir;
    std::string m_usersLock;
    std::optional<FileLock> m_users;
    pid_t m_keeper = -1;
};

// Another program holds the port: tinyproxy cannot listen, and the keeper must not take
// that program's listener for its own.
TEST_F(ProxyKeeperTest, ReportsAFailureWhenAnotherProgramHoldsThePort) {
    std::uint16_t port = 0;
    const Descriptor held(ListenOnLoopback(port));
    const Descriptor report(Start(port, WriteConfig(Path("tinyproxy.conf"), port)));
    const std::string line = Report(report);
    EXPECT_TRUE(line.starts_with(kKeeperFailed)) << line;
}

TEST_F(ProxyKeeperTest, EndsSoonAfterItsProxyDies) {
    const std::uint16_t port = FreeLoopbackPort();
    const Descriptor report(Start(port, WriteConfig(Path("tinyproxy.conf"), port)));
    const std::string line = Report(report);
    ASSERT_TRUE(line.starts_with(kKeeperReady)) << line;
    ASSERT_GT(m_keeper, 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(std::atoi(line.c_str() + 6)), SIGKILL), 0);
    EXPECT_TRUE(EndsWithin(m_keeper, kEndLimit)) << "the keeper ran on without its proxy";
}

// The copy that started it has gone before the keeper could report: the keeper's write
// fails, and it keeps its proxy for the copies still running.
TEST_F(ProxyKeeperTest, LivesOnWhenItsStarterHasGone) {
    const std::uint16_t port = FreeLoopbackPort();
    ::close(Start(port, WriteConfig(Path("tinyproxy.conf"), port))); // no one reads the report
    std::vector<pid_t> proxies;
    ASSERT_TRUE(WaitUntil(
        [&] {
            proxies = ProcessesListeningOnLoopback(port);
            return !proxies.empty();
        },
        kReportLimit, std::chrono::milliseconds(10)));
    m_keeper = LiveParentOf(proxies.front());
    // The report is written right after tinyproxy listens: give a keeper that would die of
    // it time to do so.
    EXPECT_FALSE(EndsWithin(m_keeper, std::chrono::milliseconds(500)));
    EXPECT_EQ(ProcessesListeningOnLoopback(port), proxies);
}

// The copy of the configuration holds secrets: it is gone, with its folder, once tinyproxy
// listens, whether or not the starter is still there to remove it.
TEST_F(ProxyKeeperTest, RemovesTheConfigurationCopyOnceTheProxyListens) {
    const std::uint16_t port = FreeLoopbackPort();
    const std::string folder = Path("copy");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string config = WriteConfig(folder + "/tinyproxy.conf", port);
    const Descriptor report(Start(port, config, true));
    const std::string line = Report(report);
    ASSERT_TRUE(line.starts_with(kKeeperReady)) << line;
    EXPECT_NE(::access(config.c_str(), F_OK), 0);
    EXPECT_NE(::access(folder.c_str(), F_OK), 0);
}

} // namespace
