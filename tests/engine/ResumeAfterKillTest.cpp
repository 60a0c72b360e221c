// The headless host killed with SIGKILL about half way through a download, then run again
// into the same folder: the part file it left carries the bytes its last record claims, and
// the second run asks only for the rest and ends with the server's file.
#include "tests/engine/StoppedDownload.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Big and slow enough that half way comes two seconds after the start at any connection count.
constexpr std::size_t kSize = 24 * 1024 * 1024;
constexpr std::chrono::seconds kWholeTime{4};
constexpr std::chrono::seconds kHalfLimit{30};
constexpr std::chrono::seconds kRunLimit{60};

// The host as a child, its standard output and error in a file. Spawned, not forked: this
// process runs the server's threads, and a fork of it may run nothing before the exec
// (ThreadSanitizer refuses it).
class HostProcess {
  public:
    HostProcess(const PacedFile& file, const std::string& folder, unsigned nThreads,
                std::string outputPath)
        : m_outputPath(std::move(outputPath)) {
        const std::string host = TORVANE_DOWNLOAD_HOST;
        const std::string url = file.Url();
        const std::string threads = std::to_string(nThreads);
        const char* const argv[] = {host.c_str(), url.c_str(), folder.c_str(), threads.c_str(),
                                    nullptr};
        posix_spawn_file_actions_t actions;
        if (::posix_spawn_file_actions_init(&actions) != 0) {
            return;
        }
        if (::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outputPath.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600) != 0 ||
            ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) != 0 ||
            ::posix_spawn(&m_pid, host.c_str(), &actions, nullptr, const_cast<char**>(argv),
                          environ) != 0) {
            m_pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    // A host still running when a check failed is not left behind.
    ~HostProcess() {
        if (m_pid > 0 && !m_status) {
            Kill();
            WaitForEnd(kRunLimit);
        }
    }

    bool IsStarted() const { return m_pid > 0; }
    void Kill() const {
        if (m_pid > 0) { // never -1: that would be every process of this user
            ::kill(m_pid, SIGKILL);
        }
    }
    // Its wait status once it has ended; nothing when limit passes first.
    std::optional<int> WaitForEnd(std::chrono::milliseconds limit) {
        WaitUntil(
            [this] {
                int status = 0;
                if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_status = status;
                }
                return m_status.has_value();
            },
            limit, std::chrono::milliseconds(10));
        return m_status;
    }
    std::string Said() const { return ReadFileBytes(m_outputPath); }

  private:
    const std::string m_outputPath;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

class ResumeAfterKill : public ::testing::TestWithParam<unsigned> {};

TEST_P(ResumeAfterKill, SecondRunAsksOnlyForWhatTheRecordLacks) {
    const unsigned nThreads = GetParam();
    PacedFile file(kSize, nThreads, kWholeTime);
    QTemporaryDir folderDir;
    QTemporaryDir outputDir; // apart: the folder must hold the download's files alone
    ASSERT_TRUE(folderDir.isValid() && outputDir.isValid());
    const std::string folder = folderDir.path().toStdString();

    HostProcess first(file, folder, nThreads,
                      outputDir.filePath(QStringLiteral("first")).toStdString());
    ASSERT_TRUE(first.IsStarted());
    // Half sent, and a record that keeps much of it: at most a second's worth of what
    // arrived is not recorded yet, and a kill just before the record moves on would leave
    // too little kept to tell a download that continues from one that starts over.
    const bool bHalf = file.WaitUntilHalfSent(kHalfLimit) &&
                       WaitUntilRecorded(folder, file, kSize / 3, kHalfLimit);
    first.Kill();
    const std::optional<int> firstEnd = first.WaitForEnd(kRunLimit);
    ASSERT_TRUE(bHalf) << "half the file was not sent and a third recorded: " << first.Said();
    ASSERT_TRUE(firstEnd);
    // Killed, not ended by itself: the download was still under way.
    ASSERT_TRUE(WIFSIGNALED(*firstEnd) && WTERMSIG(*firstEnd) == SIGKILL) << first.Said();

    const std::optional<std::uint64_t> nRecorded = ExpectPartKept(folder, file, std::nullopt);
    ASSERT_TRUE(nRecorded);

    file.BeginSecondRun();
    HostProcess second(file, folder, nThreads,
                       outputDir.filePath(QStringLiteral("second")).toStdString());
    ASSERT_TRUE(second.IsStarted());
    const std::optional<int> secondEnd = second.WaitForEnd(kRunLimit);
    ASSERT_TRUE(secondEnd) << "the second run did not end: " << second.Said();
    ASSERT_TRUE(WIFEXITED(*secondEnd) && WEXITSTATUS(*secondEnd) == 0) << second.Said();

    ExpectContinued(folder, file, kSize - *nRecorded, nThreads, "killed");
    // Nothing about the part file: it was continued, not started over.
    EXPECT_EQ(second.Said(), "");
}

INSTANTIATE_TEST_SUITE_P(Connections, ResumeAfterKill, ::testing::Values(1U, 4U, 10U),
                         [](const auto& row) { return ConnectionsName(row.param); });

} // namespace
