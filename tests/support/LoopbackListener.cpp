/*
 * Accepts connections on one thread and runs m_serve for each on a further thread. Since m_mutex
 * guards the stop flag together with the list of sockets, a socket is either listed when the
 * destructor shuts them down or meets m_bStopping afterwards.
 */
#include "tests/support/LoopbackListener.h"

#include "tests/support/LoopbackSocket.h"

#include <algorithm>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connection threads inherit the mask of the accepting thread that starts them.
void BlockPipeSignal() {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
}

} // namespace

LoopbackListener::LoopbackListener(Serve serve)
    : m_serve(std::move(serve)), m_listenFd(ListenOnLoopback(m_port)) {
    m_acceptThread = std::thread(&LoopbackListener::AcceptLoop, this);
}

LoopbackListener::~LoopbackListener() {
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
        ::shutdown(m_listenFd, SHUT_RDWR); // wakes accept()
        for (int fd : m_openFds) {
            ::shutdown(fd, SHUT_RDWR); // wakes threads blocked in recv, send, poll or handshakes
        }
    }
    // Joined first, and without the lock: this thread alone adds to m_connections, and connection
    // threads need the mutex in Close.
    m_acceptThread.join();
    for (std::thread& connection : m_connections) {
        connection.join();
    }
    ::close(m_listenFd);
}

void LoopbackListener::Track(int fd) {
    std::lock_guard lock(m_mutex);
    m_openFds.push_back(fd);
    if (m_bStopping) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

void LoopbackListener::Close(int fd) {
    std::lock_guard lock(m_mutex);
    // Erased and closed under one lock, so the destructor cannot shut down a descriptor number
    // that has since been reused. fd must be tracked.
    m_openFds.erase(std::find(m_openFds.begin(), m_openFds.end(), fd));
    ::close(fd);
}

void LoopbackListener::AcceptLoop() {
    BlockPipeSignal();
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(m_mutex);
        if (m_bStopping) {
            if (fd >= 0) {
                ::close(fd);
            }
            return;
        }
        if (fd < 0) {
            continue; // EINTR, an aborted connection, or a transient shortage
        }
        m_openFds.push_back(fd);
        m_connections.emplace_back([this, fd] {
            m_serve(fd);
            Close(fd);
        });
    }
}
