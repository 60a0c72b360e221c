/*
 * Decides for each ranged GET whether it is served, how fast its body goes out and whether it
 * breaks off halfway, then sends it. Answer gets these choices from BeginTurn, sends the body
 * through SendPaced and gives its place back in EndTurn. m_mutex is held for the bookkeeping
 * alone, not while sending or waiting, so slow answers run side by side.
 */
#include "tests/support/LinkConditions.h"

#include "tests/support/LoopbackSocket.h"

#include <algorithm>
#include <sys/socket.h>

namespace {

// A paced body goes out in pieces of about this much time at its rate.
constexpr std::chrono::milliseconds kPaceStep{20};
constexpr std::size_t kLargestPiece = 64 * 1024;
constexpr int kSendBuffer = 64 * 1024;

} // namespace

void LinkConditions::SetFaults(std::vector<Fault> faults) {
    std::lock_guard lock(m_mutex);
    m_faults = std::move(faults);
}

void LinkConditions::SetRates(std::vector<std::size_t> rates) {
    std::lock_guard lock(m_mutex);
    m_rates = std::move(rates);
}

void LinkConditions::SetConnectionLimit(std::size_t n) {
    std::lock_guard lock(m_mutex);
    m_nLimit = n;
}

std::size_t LinkConditions::BodyBytesSent() const {
    std::lock_guard lock(m_mutex);
    return m_nSent;
}

std::size_t LinkConditions::TurnedAway() const {
    std::lock_guard lock(m_mutex);
    return m_nTurnedAway;
}

std::size_t LinkConditions::AnswersBegun() const {
    std::lock_guard lock(m_mutex);
    return m_nGets;
}

// A GET over the limit takes no number, so it uses up no fault or rate, and it must not reach
// EndTurn, as it was not counted in m_nServing. With rates {100, 200}, GETs 0, 1 and 2 get 100,
// 200 and 100.
LinkConditions::Turn LinkConditions::BeginTurn() {
    std::lock_guard lock(m_mutex);
    Turn turn;
    if (m_nLimit != 0 && m_nServing >= m_nLimit) {
        ++m_nTurnedAway;
        turn.bServed = false;
        return turn;
    }
    ++m_nServing;
    const std::size_t nGet = m_nGets++;
    turn.fault = nGet < m_faults.size() ? m_faults[nGet] : Fault::None;
    turn.rate = m_rates.empty() ? 0 : m_rates[nGet % m_rates.size()];
    return turn;
}

void LinkConditions::EndTurn() {
    std::lock_guard lock(m_mutex);
    --m_nServing;
}

bool LinkConditions::Answer(int fd, const std::string& head, const std::string& body,
                            const Wait& wait) {
    const Turn turn = BeginTurn();
    if (!turn.bServed) {
        return SendAll(fd, "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\n"
                           "Content-Length: 0\r\nConnection: close\r\n\r\n");
    }
    // Little in flight, so that the bytes counted as sent are about those the client took,
    // as on a real link, where the path holds little beside loopback's megabytes of buffers.
    const int nBuffer = kSendBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &nBuffer, sizeof nBuffer);
    const std::size_t nBytes = turn.fault == Fault::None ? body.size() : body.size() / 2;
    const bool bSent = SendAll(fd, head) && SendPaced(fd, body.data(), nBytes, turn.rate, wait);
    // The turn is still held during this wait, so a silent connection keeps counting against the
    // limit.
    if (bSent && turn.fault == Fault::SilentHalfway) {
        wait(std::chrono::hours(1)); // until the server stops
    } else if (bSent && turn.fault == Fault::ResetHalfway) {
        // Lingering switched on with a time of 0 makes the later close of fd send a reset instead
        // of an orderly end.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    EndTurn();
    return bSent;
}

bool LinkConditions::SendPaced(int fd, const char* pData, std::size_t nBytes, std::size_t rate,
                               const Wait& wait) {
    // At 100000 bytes a second a piece is 2000 bytes, sent every 20 ms. Rates below 50 would round
    // down to 0 and the loop would not advance, hence the minimum of 1.
    const std::size_t nPiece =
        rate == 0 ? kLargestPiece
                  : std::clamp<std::size_t>(rate * kPaceStep.count() / 1000, 1, kLargestPiece);
    for (std::size_t nSent = 0; nSent < nBytes; nSent += nPiece) {
        const std::size_t nCount = std::min(nPiece, nBytes - nSent);
        if (!SendAll(fd, pData + nSent, nCount)) {
            return false;
        }
        {
            std::lock_guard lock(m_mutex);
            m_nSent += nCount;
        }
        if (rate != 0 && !wait(std::chrono::milliseconds(nCount * 1000 / rate))) {
            return false;
        }
    }
    return true;
}
