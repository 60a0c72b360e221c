// Whose listener holds a port of 127.0.0.1: the keeper counts its tinyproxy as started, and
// the test proxy as its own, only when their own child listens there, not whoever took it;
// and which listeners take connections to 127.0.0.1 at all.
#include "platform/proxy/TinyproxyProcess.h"
#include "tests/support/ListeningProcesses.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/StrangerListener.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A process that holds the listening socket fd as its descriptor 3 until killed.
class OtherHolder {
  public:
    explicit OtherHolder(int listenFd) {
        posix_spawn_file_actions_t actions;
        const char* const argv[] = {"/bin/sleep", "60", nullptr};
        if (::posix_spawn_file_actions_init(&actions) == 0) {
            if (::posix_spawn_file_actions_adddup2(&actions, listenFd, 3) != 0 ||
                ::posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv),
                              environ) != 0) {
                m_pid = -1;
            }
            ::posix_spawn_file_actions_destroy(&actions);
        }
    }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;
    ~OtherHolder() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    pid_t Pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

bool ProcessListensOnLoopback(pid_t pid, std::uint16_t port) {
    return LoopbackListenersAmong({pid}, port) == std::vector<pid_t>{pid};
}

TEST(LoopbackListenersTest, NamesTheProcessThatListens) {
    std::uint16_t port = 0;
    const int fd = ListenOnLoopback(port);
    EXPECT_TRUE(ProcessListensOnLoopback(::getpid(), port));
    EXPECT_EQ(ProcessesListeningOnLoopback(port), std::vector<pid_t>{::getpid()});

    const OtherHolder other(fd);
    ASSERT_GT(other.Pid(), 0);
    ::close(fd);
    // The socket listens on, held by the other process alone; /proc shows its descriptors
    // once exec has put them in place, which the first look may precede.
    for (int attempt = 0; attempt < 500 && !ProcessListensOnLoopback(other.Pid(), port);
         ++attempt) {
        ::usleep(10000);
    }
    EXPECT_TRUE(IsListeningOnLoopback(port));
    EXPECT_FALSE(ProcessListensOnLoopback(::getpid(), port));
    EXPECT_TRUE(ProcessListensOnLoopback(other.Pid(), port));
    EXPECT_EQ(ProcessesListeningOnLoopback(port), std::vector<pid_t>{other.Pid()});
}

TEST(LoopbackListenersTest, NoneOnAPortNothingListensOn) {
    const std::uint16_t port = FreeLoopbackPort();
    EXPECT_FALSE(ProcessListensOnLoopback(::getpid(), port));
    EXPECT_TRUE(ProcessesListeningOnLoopback(port).empty());
}

// Where a listener takes connections to 127.0.0.1: bound there, or to a wildcard address of
// either family; not on another loopback address.
struct AddressCase {
    const char* name;
    const char* address;
    bool bTakesLoopback;
};

class ListenerAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ListenerAddresses, CountWhenTheyTakeLoopbackConnections) {
    StrangerListener listener(GetParam().address, ::getuid(), "");
    EXPECT_EQ(!ProcessesListeningOnLoopback(listener.Port()).empty(), GetParam().bTakesLoopback);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ListenerAddresses,
                         ::testing::Values(AddressCase{"Loopback", "127.0.0.1", true},
                                           AddressCase{"AnyIpv4", "0.0.0.0", true},
                                           AddressCase{"AnyIpv6", "::", true},
                                           AddressCase{"MappedLoopback", "::ffff:127.0.0.1", true},
                                           AddressCase{"Ipv6Loopback", "::1", false},
                                           AddressCase{"OtherLoopback", "127.0.0.2", false}),
                         [](const ::testing::TestParamInfo<AddressCase>& param) {
                             return param.param.name;
                         });

} // namespace
