/*
 * Brings a copy of the program together with the keeper at a socket path, or makes it the one that
 * listens there. MeetKeeper locks the socket's folder, tries to connect, and claims the path only
 * when that fails, so its result carries a connection, a listener or an error text. One lock spans
 * both steps: otherwise two copies could each find no keeper and each replace the other's socket.
 */
#include "platform/proxy/KeeperSocket.h"

#include "platform/proxy/ProxyRuntimeDir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool AddressFor(const std::string& strPath, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The terminator must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108 are
    // refused.
    if (strPath.size() >= sizeof address.sun_path) {
        // No system call has failed here, so errno is set by hand for Failed to report.
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, strPath.c_str(), strPath.size() + 1);
    return true;
}

std::string Failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Binds and listens at path, replacing a socket no one listens on any more (a keeper that
// was killed); only under the folder's lock, so that no live claim is replaced.
int Claim(const std::string& strPath) {
    sockaddr_un address{};
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0 || !AddressFor(strPath, address)) {
        return -1;
    }
    ::unlink(strPath.c_str());
    // bind refuses a name that already exists, even a dead socket's, which is why the unlink comes
    // first.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.Get(), SOMAXCONN) != 0) {
        return -1;
    }
    return fd.Release();
}

} // namespace

std::optional<std::string> KeeperSocketPath(std::uint16_t port, std::string& strError) {
    const std::optional<std::string> strDir = ProxyRuntimeDir(strError);
    if (!strDir) {
        return std::nullopt;
    }
    return *strDir + "/torvane-proxy-" + std::to_string(port) + ".sock";
}

KeeperFolderLock::KeeperFolderLock(const std::string& strSocketPath,
                                   std::chrono::milliseconds limit) {
    // The lock is on the folder, so "/a/b.sock" locks "/a", and sockets for different ports in one
    // folder share it.
    const std::string strDir = strSocketPath.substr(0, strSocketPath.rfind('/'));
    m_fd.Reset(::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The lock goes with the holder's last descriptor of the folder, whose closing inotify
    // reports: the wait is for that, watched before the first try so that none is missed.
    const Descriptor closings(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (m_fd.Get() < 0 || closings.Get() < 0 ||
        ::inotify_add_watch(closings.Get(), strDir.c_str(), IN_CLOSE) < 0) {
        m_strError = Failed("cannot watch " + strDir);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // Worked out afresh on each turn, so closings of unrelated files in the folder wake the
        // loop but do not lengthen the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if ((error != EWOULDBLOCK && error != EINTR) || left.count() <= 0) {
            m_strError = "cannot lock " + strDir + ": " +
                         (error == EWOULDBLOCK ? std::string("held too long by another process")
                                               : std::string(std::strerror(error)));
            return;
        }
        pollfd entry{closings.Get(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            // Unread events would make the next poll return at once and turn the wait into a busy
            // loop. The descriptor is non-blocking, so the read fails once the queue is empty and
            // ends this loop.
            while (::read(closings.Get(), events, sizeof events) > 0) {
            }
        }
    }
    m_bHeld = true;
}

int ConnectToKeeper(const std::string& strPath) {
    sockaddr_un address{};
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0 || !AddressFor(strPath, address) ||
        ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    return fd.Release();
}

KeeperRendezvous MeetKeeper(const std::string& strPath, std::chrono::milliseconds limit) {
    KeeperRendezvous rendezvous;
    // Kept until the function returns; by then a claimed socket is already listening, so the next
    // copy to get the lock can connect to it.
    const KeeperFolderLock lock(strPath, limit);
    if (!lock.Held()) {
        rendezvous.strError = lock.Error();
        return rendezvous;
    }
    rendezvous.connection.Reset(ConnectToKeeper(strPath));
    // A connection succeeds as soon as the other side listens, even before it accepts, so this
    // does not show that the keeper has answered yet.
    if (rendezvous.connection.Get() >= 0) {
        return rendezvous;
    }
    rendezvous.listener.Reset(Claim(strPath));
    if (rendezvous.listener.Get() < 0) {
        rendezvous.strError = Failed("cannot listen at " + strPath);
    }
    return rendezvous;
}
