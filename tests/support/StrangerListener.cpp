#include "tests/support/StrangerListener.h"

#include "tests/support/OtherUser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartLimitMs = 5000;
// A client that sends its request sends it once its own checks are done, which under a
// sanitizer on a loaded machine may take seconds; the rest follows at once. A client that
// sends nothing hangs up, or is let go after the first wait.
constexpr int kFirstByteWaitMs = 10000;
constexpr int kRequestWaitMs = 300;

// The address to listen on, port 0; false when it is no address.
bool ParseAddress(const std::string& text, sockaddr_storage& address, socklen_t& size) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET, text.c_str(), &ipv4.sin_addr) == 1) {
        ipv4.sin_family = AF_INET;
        size = sizeof ipv4;
        return true;
    }
    if (::inet_pton(AF_INET6, text.c_str(), &ipv6.sin6_addr) == 1) {
        ipv6.sin6_family = AF_INET6;
        size = sizeof ipv6;
        return true;
    }
    return false;
}

void WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t written = ::write(fd, p, n);
        if (written <= 0) {
            return;
        }
        p += written;
        n -= static_cast<std::size_t>(written);
    }
}

// What one connection sends, until kRequestWaitMs pass after a byte, to reportFd.
void Relay(int connection, int reportFd) {
    char buffer[4096];
    pollfd entry{connection, POLLIN, 0};
    for (int waitMs = kFirstByteWaitMs; ::poll(&entry, 1, waitMs) > 0; waitMs = kRequestWaitMs) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        WriteAll(reportFd, buffer, static_cast<std::size_t>(n));
    }
}

// In the forked child: system calls only, as the parent may have threads.
[[noreturn]] void Serve(pid_t parent, uid_t uid, const sockaddr_storage& address, socklen_t size,
                        const std::string& answer, bool bAccepts, int reportFd) {
    if (!BecomeUserTiedToParent(uid, parent)) {
        ::_exit(1);
    }
    // Made after the change of user: a socket belongs to whoever made it.
    const int one = 1;
    const int fd = ::socket(address.ss_family, SOCK_STREAM, 0);
    sockaddr_storage bound{};
    socklen_t boundSize = sizeof bound;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundSize) != 0) {
        ::_exit(1);
    }
    // Both families keep the port at the same place.
    const std::uint16_t port = reinterpret_cast<const sockaddr_in&>(bound).sin_port;
    WriteAll(reportFd, reinterpret_cast<const char*>(&port), sizeof port);
    while (!bAccepts) {
        ::pause();
    }
    for (;;) {
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection >= 0) {
            Relay(connection, reportFd);
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(connection);
        }
    }
}

} // namespace

StrangerListener::StrangerListener(const std::string& address, uid_t uid, std::string answer,
                                   bool bAccepts) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    int fds[2];
    if (!ParseAddress(address, storage, size) || ::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("StrangerListener: cannot listen on " + address);
    }
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(fds[0]);
        Serve(parent, uid, storage, size, answer, bAccepts, fds[1]);
    }
    ::close(fds[1]);
    m_reportFd = fds[0];
    std::uint16_t port = 0;
    pollfd entry{m_reportFd, POLLIN, 0};
    if (m_pid < 0 || ::poll(&entry, 1, kStartLimitMs) <= 0 ||
        ::read(m_reportFd, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
        Stop();
        throw std::runtime_error("StrangerListener: the child did not listen on " + address);
    }
    m_port = ntohs(port);
}

StrangerListener::~StrangerListener() {
    Stop();
}

void StrangerListener::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_reportFd >= 0) {
        ::close(m_reportFd);
        m_reportFd = -1;
    }
}

std::string StrangerListener::Received(std::chrono::milliseconds limit) {
    char buffer[4096];
    pollfd entry{m_reportFd, POLLIN, 0};
    while (::poll(&entry, 1, static_cast<int>(limit.count())) > 0) {
        const ssize_t n = ::read(m_reportFd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        m_strReceived.append(buffer, static_cast<std::size_t>(n));
    }
    return m_strReceived;
}
