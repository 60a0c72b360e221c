#pragma once
// Watches one exchange for silence: once its request is on its way, it is stalled when no
// byte has arrived for HttpStallLimit(). Ours, not CURLOPT_LOW_SPEED_TIME: that fails a
// live server sending under one byte a second.
#include <chrono>

class HttpStallWatch {
  public:
    // Starts a new exchange: reads the limit; nothing is watched until the request is sent.
    void Restart();
    void OnRequestSent();
    void OnBytesArrived();
    bool IsStalled() const;
    std::chrono::milliseconds Limit() const { return m_limit; }

  private:
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds m_limit{0};
    Clock::time_point m_lastByteTime;
    bool m_bRequestSent = false;
};
