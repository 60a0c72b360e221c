// torvane-proxy-keeper PORT CONFIG SOCKET, started by a copy of the program
// with the keeper's socket as descriptor 3 and its own connection as descriptor 4
// (ProxyKeeper.h). It leaves that copy at once: the copy reaps the process it started, and
// the keeper goes on in a session of its own, which the end of that copy, its terminal or its
// process group does not touch.
#include "platform/proxy/ProxyKeeper.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Where descriptors are counted only so far, when the kernel cannot close a range at once.
constexpr int kDescriptorLimit = 1024;

// The keeper outlives the copy that started it: whatever that copy inherited without
// close-on-exec (a pipe of its terminal's shell, say) must not be held open for so long.
void CloseInherited() {
    if (::close_range(kKeeperStarterFd + 1, ~0U, 0) != 0) {
        for (int fd = kKeeperStarterFd + 1; fd < kDescriptorLimit; ++fd) {
            ::close(fd);
        }
    }
}

bool ParseArguments(int argc, char* argv[], ProxyKeeperArguments& arguments) {
    if (argc != 4) {
        return false;
    }
    char* end = nullptr;
    const unsigned long nPort = std::strtoul(argv[1], &end, 10);
    if (*end != '\0' || nPort == 0 || nPort > 65535) {
        return false;
    }
    arguments.port = static_cast<std::uint16_t>(nPort);
    // Absolute: the keeper leaves the directory it was started in.
    std::error_code error;
    arguments.strConfig = std::filesystem::absolute(argv[2], error).string();
    arguments.strSocket = std::filesystem::absolute(argv[3], error).string();
    return !error;
}

} // namespace

int main(int argc, char* argv[]) {
    ProxyKeeperArguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        std::fputs("usage: torvane-proxy-keeper PORT CONFIG SOCKET\n", stderr);
        return 2;
    }
    const pid_t keeper = ::fork();
    if (keeper < 0) {
        std::perror("torvane-proxy-keeper: fork");
        return EXIT_FAILURE;
    }
    if (keeper > 0) {
        ::_exit(EXIT_SUCCESS);
    }
    CloseInherited();
    // A copy that has gone before its answer must not end the keeper with its write.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR || ::setsid() < 0 || ::chdir("/") != 0) {
        std::perror("torvane-proxy-keeper: setsid");
        return EXIT_FAILURE;
    }
    return RunProxyKeeper(arguments);
}
