#include "platform/proxy/KeeperSocket.h"

#include "platform/proxy/ProxyRuntimeDir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(10);
constexpr std::size_t kLineLimit = 1024;
constexpr char kReady[] = "ready";
constexpr char kFailed[] = "failed";

bool AddressFor(const std::string& strPath, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (strPath.size() >= sizeof address.sun_path) {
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
    const std::string strDir = strSocketPath.substr(0, strSocketPath.rfind('/'));
    m_fd.Reset(::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_fd.Get() < 0) {
        m_strError = Failed("cannot open " + strDir);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) ||
            std::chrono::steady_clock::now() > deadline) {
            m_strError = "cannot lock " + strDir + ": " +
                         (error == EWOULDBLOCK ? std::string("held too long by another process")
                                               : std::string(std::strerror(error)));
            return;
        }
        std::this_thread::sleep_for(kLockPoll);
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
    const KeeperFolderLock lock(strPath, limit);
    if (!lock.Held()) {
        rendezvous.strError = lock.Error();
        return rendezvous;
    }
    rendezvous.connection.Reset(ConnectToKeeper(strPath));
    if (rendezvous.connection.Get() >= 0) {
        return rendezvous;
    }
    rendezvous.listener.Reset(Claim(strPath));
    if (rendezvous.listener.Get() < 0) {
        rendezvous.strError = Failed("cannot listen at " + strPath);
    }
    return rendezvous;
}

std::string FormatKeeperAnswer(const KeeperAnswer& answer) {
    if (!answer.bReady) {
        return std::string(kFailed) + " " + answer.strReason + "\n";
    }
    return std::string(kReady) + " " + std::to_string(answer.port) + " " +
           std::to_string(answer.proxyPid) + " " + answer.secret + " " + answer.stamp + "\n";
}

std::optional<std::string> ReadOneLine(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.find('\n') == std::string::npos && text.size() < kLineLimit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        char buffer[256];
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::nullopt : std::optional(text.substr(0, end));
}

std::optional<KeeperAnswer> ReadKeeperAnswer(int fd, std::chrono::milliseconds limit) {
    const std::optional<std::string> text = ReadOneLine(fd, limit);
    if (!text) {
        return std::nullopt;
    }
    std::istringstream line(*text);
    std::string word;
    line >> word;
    KeeperAnswer answer;
    if (word == kFailed) {
        std::getline(line >> std::ws, answer.strReason);
        return answer;
    }
    unsigned port = 0;
    answer.bReady =
        word == kReady &&
        static_cast<bool>(line >> port >> answer.proxyPid >> answer.secret >> answer.stamp) &&
        port > 0 && port <= 0xffff;
    if (!answer.bReady) {
        return std::nullopt;
    }
    answer.port = static_cast<std::uint16_t>(port);
    return answer;
}
