// What a copy finds at the keeper's socket: with nothing there, or only the socket of a
// keeper that was killed, it claims the socket for a keeper of its own; where a keeper
// listens it connects, and the socket stays as it was.
#include "platform/proxy/KeeperSocket.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr auto kLockLimit = std::chrono::seconds(1);

enum class Before { Nothing, KilledKeepersSocket, LiveKeeper };

struct SocketCase {
    const char* name;
    Before before;
    bool bClaims;
};

class KeeperSockets : public ::testing::TestWithParam<SocketCase> {};

TEST_P(KeeperSockets, AreClaimedUnlessAKeeperListens) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("torvane-proxy-8888.sock").toStdString();
    KeeperRendezvous earlier;
    if (GetParam().before != Before::Nothing) {
        earlier = MeetKeeper(path, kLockLimit);
        ASSERT_GE(earlier.listener.Get(), 0) << earlier.strError;
    }
    if (GetParam().before == Before::KilledKeepersSocket) {
        earlier.listener.Reset();
    }

    const KeeperRendezvous rendezvous = MeetKeeper(path, kLockLimit);
    EXPECT_EQ(rendezvous.strError, "");
    EXPECT_EQ(rendezvous.listener.Get() >= 0, GetParam().bClaims);
    EXPECT_EQ(rendezvous.connection.Get() >= 0, !GetParam().bClaims);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    if (GetParam().bClaims) {
        // The claim takes connections, as the keeper it is handed to will.
        const Descriptor connection(ConnectToKeeper(path));
        EXPECT_GE(connection.Get(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, KeeperSockets,
    ::testing::Values(SocketCase{"Nothing", Before::Nothing, true},
                      SocketCase{"KilledKeepersSocket", Before::KilledKeepersSocket, true},
                      SocketCase{"LiveKeeper", Before::LiveKeeper, false}),
    [](const ::testing::TestParamInfo<SocketCase>& param) { return param.param.name; });

// A copy waits for the folder's lock while an ending keeper holds it, and gives up after
// its limit, saying why.
TEST(KeeperFolderLockTest, IsWaitedForWithinALimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("torvane-proxy-8888.sock").toStdString();
    const KeeperFolderLock ending(path, kLockLimit);
    ASSERT_TRUE(ending.Held()) << ending.Error();
    const KeeperRendezvous rendezvous = MeetKeeper(path, std::chrono::milliseconds(100));
    EXPECT_LT(rendezvous.connection.Get(), 0);
    EXPECT_LT(rendezvous.listener.Get(), 0);
    EXPECT_NE(rendezvous.strError.find("held too long by another process"), std::string::npos)
        << rendezvous.strError;
}

// The lock is taken as soon as an ending keeper lets it go, within the waiter's limit.
TEST(KeeperFolderLockTest, IsTakenOnceItsHolderLetsItGo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("torvane-proxy-8888.sock").toStdString();
    std::optional<KeeperFolderLock> ending(std::in_place, path, kLockLimit);
    ASSERT_TRUE(ending->Held()) << ending->Error();
    std::thread release([&ending] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ending.reset();
    });
    const KeeperFolderLock waiting(path, std::chrono::seconds(30));
    release.join();
    EXPECT_TRUE(waiting.Held()) << waiting.Error();
}

} // namespace
