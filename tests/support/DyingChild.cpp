/*
 * Runs a helper executable as a child and collects one StartedInChild from it over a pipe. In the
 * test, StartInDyingChild spawns the helper, reads the report and reaps the child; in the helper,
 * DeathNamed decodes the first argument and ReportAndDie writes the report. The struct crosses the
 * pipe as raw bytes, so both programs must be built with the same layout.
 */
#include "tests/support/DyingChild.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Indexed by Death's value: the order must match the enum, and DeathNamed's bound its length.
constexpr const char* kDeathNames[] = {"killed", "aborted", "exited"};

StartedInChild ReadReport(int reportFd, std::chrono::milliseconds limit) {
    pollfd entry{reportFd, POLLIN, 0};
    StartedInChild started;
    // A child that dies unreported closes the last write end: poll returns at once and read gives
    // 0 bytes, so the full limit is not spent.
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1 ||
        ::read(reportFd, &started, sizeof started) != sizeof started) {
        return {};
    }
    return started;
}

// The child with its standard output on writeFd; -1 when it cannot be run.
pid_t Spawn(const std::string& strHelper, const std::vector<std::string>& arguments, Death death,
            int writeFd) {
    std::vector<const char*> argv{strHelper.c_str(), kDeathNames[static_cast<int>(death)]};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    pid_t child = -1;
    if (::posix_spawn_file_actions_adddup2(&actions, writeFd, STDOUT_FILENO) != 0 ||
        ::posix_spawn(&child, strHelper.c_str(), &actions, nullptr,
                      const_cast<char* const*>(argv.data()), environ) != 0) {
        child = -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    return child;
}

} // namespace

StartedInChild StartInDyingChild(const std::string& strHelper,
                                 const std::vector<std::string>& arguments, Death death,
                                 std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    // Above 2, so that the move to standard output really copies it.
    const int writeFd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fds[1]);
    const pid_t child = writeFd < 0 ? -1 : Spawn(strHelper, arguments, death, writeFd);
    // While this copy stays open, the pipe never reaches its end for ReadReport.
    if (writeFd >= 0) {
        ::close(writeFd);
    }
    const StartedInChild started = child > 0 ? ReadReport(fds[0], limit) : StartedInChild{};
    ::close(fds[0]);
    if (child > 0) {
        // Without a report the child may still be running, whatever death was asked, and waitpid
        // below would block on it.
        if (death == Death::Killed || started.pid <= 0) {
            ::kill(child, SIGKILL);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return started;
}

std::optional<Death> DeathNamed(const char* pszName) {
    for (int i = 0; i < 3; ++i) {
        if (pszName != nullptr && std::string(pszName) == kDeathNames[i]) {
            return static_cast<Death>(i);
        }
    }
    return std::nullopt;
}

void ReportAndDie(const StartedInChild& started, Death death) {
    // Keeps abort() from leaving a core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Smaller than PIPE_BUF, so the report arrives whole in the parent's single read.
    if (::write(STDOUT_FILENO, &started, sizeof started) != sizeof started) {
        std::_Exit(3);
    }
    switch (death) {
    case Death::Killed:
        for (;;) {
            ::pause(); // until the parent kills this process
        }
    case Death::Aborted:
        std::abort();
    case Death::ExitedWithoutCleanUp:
        std::_Exit(0);
    }
    std::_Exit(3);
}
