// A test server stops promptly even while a connection waits on a client that went silent:
// its listener wakes the connection's thread, blocked on the client's socket or on another
// socket the listener tracks for it, and joins it.
#include "tests/support/LoopbackListener.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class BlockedOn { Client, TrackedSocket };

constexpr auto kStopLimit = std::chrono::seconds(20);

// Returns once the socket ends: the peer closed it or it was shut down.
void ReadToEnd(int fd) {
    char byte = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            return;
        }
    }
}

class ListenerStopTest : public ::testing::TestWithParam<BlockedOn> {};

TEST_P(ListenerStopTest, WakesTheBlockedConnectionAndJoinsIt) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int blockingFd = GetParam() == BlockedOn::TrackedSocket ? pair[0] : -1;
    std::promise<void> reading;
    std::future<void> readingStarted = reading.get_future();
    auto listener = std::make_unique<LoopbackListener>([&](int clientFd) {
        reading.set_value();
        ReadToEnd(blockingFd >= 0 ? blockingFd : clientFd);
    });
    if (blockingFd >= 0) {
        listener->Track(blockingFd);
    }
    const int clientFd = ConnectToLoopback(listener->Port());
    ASSERT_GE(clientFd, 0);
    {
        const Watchdog watchdog(kStopLimit, "a listener stopping while its connection waits");
        readingStarted.wait();
        listener.reset();
    }
    ::close(clientFd);
    ::close(pair[0]);
    ::close(pair[1]);
}

INSTANTIATE_TEST_SUITE_P(Blocking, ListenerStopTest,
                         ::testing::Values(BlockedOn::Client, BlockedOn::TrackedSocket));

} // namespace
