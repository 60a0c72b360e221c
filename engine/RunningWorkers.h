#pragma once
// How many of a download's workers are still running: each worker's end brings the count
// down, and the controller waits on it when a download stops, instead of polling.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

class RunningWorkers {
  public:
    // A worker is about to start.
    void Add();
    // A worker has ended (or could not be started): nothing of the download is used by it
    // after this call but what it owns.
    void Done();
    // Waits until no worker runs, limit at most; false when some still run then.
    bool WaitUntilNone(std::chrono::milliseconds limit);

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_nRunning = 0;
};
