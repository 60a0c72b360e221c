/*
 * Makes a proxy request as another uid by forking a child, which changes user, asks and writes the
 * answer into a pipe. The parent reads the pipe to its end, then kills and reaps the child, so
 * none outlives the call.
 */
#include "tests/support/OtherUser.h"

#include "tests/support/LoopbackSocket.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Longer than the 10 s GetThroughProxy waits for one piece, so the child's own timeout comes
// first.
constexpr int kAnswerLimitMs = 15000;

[[noreturn]] void AskAs(uid_t uid, pid_t parent, std::uint16_t port, const std::string& url,
                        int answerFd) {
    if (!BecomeUserTiedToParent(uid, parent)) {
        ::_exit(1);
    }
    const std::string answer = GetThroughProxy(port, url);
    [[maybe_unused]] const ssize_t n = ::write(answerFd, answer.data(), answer.size());
    ::_exit(0);
}

std::string ReadUntilEnd(int fd) {
    std::string text;
    char buffer[4096];
    pollfd entry{fd, POLLIN, 0};
    while (::poll(&entry, 1, kAnswerLimitMs) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace

bool BecomeUserTiedToParent(uid_t uid, pid_t parent) {
    // Groups and gid change before setuid takes away the right to change them. The parent is
    // compared last, since one that ended before prctl causes no signal.
    return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0 &&
           ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent;
}

std::string GetThroughProxyAs(uid_t uid, std::uint16_t port, const std::string& url) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return "no pipe for the other user's answer";
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        AskAs(uid, parent, port, url, fds[1]);
    }
    ::close(fds[1]);
    const std::string answer = pid > 0 ? ReadUntilEnd(fds[0]) : "cannot fork";
    ::close(fds[0]);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return answer;
}
