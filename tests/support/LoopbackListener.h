#pragma once
// The accepting half of a test server on 127.0.0.1: each connection runs on its own thread,
// and the destructor returns promptly even while those threads are blocked on a stalled
// peer, because it shuts down every socket it tracks before joining them. SIGPIPE is blocked
// on all of its threads, so a write to a peer that hung up fails with EPIPE instead of ending
// the test binary.
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackListener {
  public:
    // Runs on a connection's own thread; the listener tracks fd and closes it afterwards.
    using Serve = std::function<void(int fd)>;

    // Listens on any free port and starts accepting at once.
    explicit LoopbackListener(Serve serve);
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    // Stops accepting, shuts every tracked socket down and joins every thread.
    ~LoopbackListener();

    std::uint16_t Port() const { return m_port; }

    // Tracks another socket a connection thread may block on; shut down at once when the
    // listener is already stopping.
    void Track(int fd);
    // Stops tracking fd and closes it.
    void Close(int fd);

  private:
    void AcceptLoop();

    const Serve m_serve;
    std::uint16_t m_port = 0;
    int m_listenFd = -1;

    std::mutex m_mutex;
    bool m_bStopping = false;
    std::vector<int> m_openFds; // shut down on stop to wake the threads blocked on them
    std::vector<std::thread> m_connections;
    std::thread m_acceptThread;
};
