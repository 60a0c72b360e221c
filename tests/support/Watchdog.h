#pragma once
// Ends the test binary, saying what hung, when a scope outlives its limit. For calls that
// block and cannot be given a timeout of their own, such as a synchronous Send or a
// controller run on the test's thread: a hang then fails in seconds instead of waiting
// for the test runner's time-out.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
  public:
    Watchdog(std::chrono::milliseconds limit, std::string what);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog();

  private:
    void Watch(std::chrono::milliseconds limit);

    const std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};
