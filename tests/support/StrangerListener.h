#pragma once
// A TCP listener run by another user of this machine, as a second person logged in beside
// the tests could run one: a child process that drops to uid (and gid) `uid` before it
// listens on a free port of `address` (127.0.0.1, 0.0.0.0, ::...), answers every
// connection with the same text and hands the test every byte it received. The tests run
// as root, which may become any uid. The child is killed with the object, or with the
// process that made it however that process ends.
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

class StrangerListener {
  public:
    // A uid no account has; root's own uid makes a listener of this user.
    static constexpr uid_t kStranger = 54321;

    // Throws std::runtime_error, saying why, when the child cannot listen. A listener that
    // never accepts leaves every connection in its queue.
    StrangerListener(const std::string& address, uid_t uid, std::string answer,
                     bool bAccepts = true);
    StrangerListener(const StrangerListener&) = delete;
    StrangerListener& operator=(const StrangerListener&) = delete;
    ~StrangerListener();

    std::uint16_t Port() const { return m_port; }
    // The child that listens.
    pid_t Pid() const { return m_pid; }
    // Every byte the listener received so far, waiting up to limit for more to come.
    std::string Received(std::chrono::milliseconds limit = std::chrono::milliseconds(200));

  private:
    void Stop();

    pid_t m_pid = -1;
    int m_reportFd = -1; // the child's port, then what it received
    std::uint16_t m_port = 0;
    std::string m_strReceived;
};
