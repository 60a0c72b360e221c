#include "tests/support/TlsFront.h"

#include "tests/support/LoopbackSocket.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// Waits until fd is ready for what SSL last asked; false when the connection is over.
bool WaitFor(SSL* pSsl, int fd, int result) {
    const int error = SSL_get_error(pSsl, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        return false;
    }
    pollfd entry{fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    return ::poll(&entry, 1, -1) == 1 && (entry.revents & (POLLERR | POLLNVAL)) == 0;
}

bool WriteAll(SSL* pSsl, int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const int written = SSL_write(pSsl, p, static_cast<int>(n));
        if (written > 0) {
            p += written;
            n -= static_cast<std::size_t>(written);
        } else if (!WaitFor(pSsl, fd, written)) {
            return false;
        }
    }
    return true;
}

// Moves what the client sent to the backend; false when either side is done.
bool ClientToBackend(SSL* pSsl, int clientFd, int backendFd) {
    char buffer[kChunkBytes];
    do {
        const int n = SSL_read(pSsl, buffer, sizeof buffer);
        if (n <= 0) {
            const int error = SSL_get_error(pSsl, n);
            return error == SSL_ERROR_WANT_READ ||
                   (error == SSL_ERROR_WANT_WRITE && WaitFor(pSsl, clientFd, n));
        }
        if (!SendAll(backendFd, buffer, static_cast<std::size_t>(n))) {
            return false;
        }
    } while (SSL_pending(pSsl) > 0);
    return true;
}

// Moves what the backend answered to the client; false when either side is done.
bool BackendToClient(SSL* pSsl, int clientFd, int backendFd) {
    char buffer[kChunkBytes];
    const ssize_t n = ::recv(backendFd, buffer, sizeof buffer, 0);
    return n > 0 && WriteAll(pSsl, clientFd, buffer, static_cast<std::size_t>(n));
}

void Relay(SSL* pSsl, int clientFd, int backendFd) {
    ::fcntl(clientFd, F_SETFL, ::fcntl(clientFd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        pollfd entries[2] = {{clientFd, POLLIN, 0}, {backendFd, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            return;
        }
        if ((entries[0].revents != 0 && !ClientToBackend(pSsl, clientFd, backendFd)) ||
            (entries[1].revents != 0 && !BackendToClient(pSsl, clientFd, backendFd))) {
            return;
        }
    }
}

SSL_CTX* NewContext(const ServerIdentity& identity) {
    SSL_CTX* pContext = SSL_CTX_new(TLS_server_method());
    if (pContext == nullptr || SSL_CTX_use_certificate(pContext, identity.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(pContext, identity.key.get()) != 1) {
        SSL_CTX_free(pContext);
        throw std::runtime_error("TLS front: cannot set up the server context");
    }
    return pContext;
}

} // namespace

TlsFront::TlsFront(const ServerIdentity& identity, std::uint16_t backendPort)
    : m_pContext(NewContext(identity), &SSL_CTX_free), m_backendPort(backendPort),
      m_listener([this](int clientFd) { Serve(clientFd); }) {}

TlsFront::~TlsFront() = default;

std::string TlsFront::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(Port()) + path;
}

// OpenSSL writes with write(), which raises SIGPIPE when a client hangs up, as one that
// refuses the certificate does; the listener blocks it on this thread, so that write fails.
void TlsFront::Serve(int clientFd) {
    SSL* pSsl = SSL_new(m_pContext.get());
    if (pSsl != nullptr && SSL_set_fd(pSsl, clientFd) == 1 && SSL_accept(pSsl) == 1) {
        ++m_nHandshakes;
        if (SSL_session_reused(pSsl) == 1) {
            ++m_nResumed;
        }
        const int backendFd = ConnectToLoopback(m_backendPort);
        if (backendFd >= 0) {
            m_listener.Track(backendFd);
            Relay(pSsl, clientFd, backendFd);
            SSL_shutdown(pSsl);
            m_listener.Close(backendFd);
        }
    }
    ERR_clear_error(); // a refused handshake leaves its reason in this thread's queue
    SSL_free(pSsl);
}
