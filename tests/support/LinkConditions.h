#pragma once
// How the test server's links carry the bodies of ranged GETs, as real ones do: each
// connection at a rate of its own, some cut by a reset or falling silent partway, and no more
// connections served at once than a limit, the others turned away with 503 and Retry-After.
// By default every body goes out at once. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class LinkConditions {
  public:
    enum class Fault {
        None,
        ResetHalfway,  // half the body, then a TCP reset
        SilentHalfway, // half the body, then nothing until the server stops
    };

    // Waits for the time given unless the server stops first; true when the time passed.
    using Wait = std::function<bool(std::chrono::milliseconds)>;

    // The faults of the first ranged GETs, by their number counted from 0; later ones have none.
    void SetFaults(std::vector<Fault> faults);
    // The rates of the ranged GETs' bodies in bytes per second, taken in turn (0: no limit).
    void SetRates(std::vector<std::size_t> rates);
    // Serves at most n ranged GETs at once (0: no limit).
    void SetConnectionLimit(std::size_t n);
    // Body bytes of ranged GETs handed to their connections, all of them together.
    std::size_t BodyBytesSent() const;
    // Ranged GETs turned away by the connection limit.
    std::size_t TurnedAway() const;
    // Ranged GETs whose answers have begun: their headers are on their way.
    std::size_t AnswersBegun() const;

    // Sends body on fd at rate bytes a second (0: at once), counted in BodyBytesSent; false
    // when the connection closed or the server stopped.
    bool SendPaced(int fd, const char* pData, std::size_t nBytes, std::size_t rate,
                   const Wait& wait);

    // Answers one ranged GET on fd: 503 when the limit is reached, else head, then body as the
    // GET's rate and fault say. False when the client closed the connection first.
    bool Answer(int fd, const std::string& head, const std::string& body, const Wait& wait);

  private:
    struct Turn {
        Fault fault = Fault::None;
        std::size_t rate = 0;
        bool bServed = true;
    };
    Turn BeginTurn();
    void EndTurn();

    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
    std::vector<std::size_t> m_rates;
    std::size_t m_nLimit = 0;
    std::size_t m_nServing = 0;
    std::size_t m_nGets = 0;
    std::size_t m_nSent = 0;
    std::size_t m_nTurnedAway = 0;
};
