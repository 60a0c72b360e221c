#include "tests/support/LoopbackSocket.h"

#include "tests/support/WaitUntil.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int NewSocket() {
    // SOCK_CLOEXEC is set at creation, so that a program started by another thread at this moment
    // does not inherit the socket.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    return fd;
}

// The credentials go out in base64, so "a:b" becomes "Proxy-Authorization: Basic YTpi". Empty
// credentials give an empty string, which leaves the request's head without this line.
std::string AuthorizationLine(const std::string& credentials) {
    if (credentials.empty()) {
        return {};
    }
    return "Proxy-Authorization: Basic " +
           QByteArray::fromStdString(credentials).toBase64().toStdString() + "\r\n";
}

} // namespace

int ListenOnLoopback(std::uint16_t& port) {
    const int fd = NewSocket();
    sockaddr_in address = LoopbackAddress(port);
    socklen_t length = sizeof address;
    // With port 0 the system picks the port at bind; getsockname then writes it into address, from
    // where it reaches the caller.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(error));
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::uint16_t FreeLoopbackPort() {
    std::uint16_t port = 0;
    ::close(ListenOnLoopback(port));
    return port;
}

int ConnectToLoopback(std::uint16_t port) {
    const int fd = NewSocket();
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool IsListeningOnLoopback(std::uint16_t port) {
    const int fd = NewSocket();
    // A listener that has stopped accepting drops the handshake once its queue is full, and
    // connect would then retry for minutes: such a port is not taken for a working one.
    const timeval limit{1, 0};
    const sockaddr_in address = LoopbackAddress(port);
    // On Linux the send timeout also bounds a blocking connect, so it is set first; if it cannot
    // be set, connect is skipped and the port counts as not listening.
    const bool bConnected =
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bConnected;
}

bool LoopbackPortFreedWithin(std::uint16_t port, std::chrono::milliseconds limit) {
    return WaitUntil([port] { return !IsListeningOnLoopback(port); }, limit,
                     std::chrono::milliseconds(10));
}

std::string ReadRequestHead(int fd, std::size_t nMaxBytes) {
    std::string head;
    char buffer[4096];
    // The whole head is searched on each pass, so a blank line split between two reads is found.
    // The result may hold bytes after the blank line and may exceed nMaxBytes by up to 4095.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < nMaxBytes) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {};
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

bool SendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool SendAll(int fd, const std::string& text) {
    return SendAll(fd, text.data(), text.size());
}

std::string GetThroughProxy(std::uint16_t port, const std::string& url,
                            const std::string& credentials) {
    const int fd = ConnectToLoopback(port);
    if (fd < 0) {
        return "nothing listens on " + std::to_string(port);
    }
    const timeval limit{10, 0};
    std::string answer;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
        SendAll(fd, "GET " + url + " HTTP/1.0\r\n" + AuthorizationLine(credentials) + "\r\n")) {
        char buffer[65536];
        ssize_t n = 0;
        // The request is HTTP/1.0, so the end of the connection marks the end of the answer. A
        // timeout ends the loop too, and what has arrived by then is returned.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}
