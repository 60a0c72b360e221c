#pragma once
// An HTTP/1.1 server on 127.0.0.1 for files too large to hold: the file of nSize bytes is
// computed from the offset, so a byte written at the wrong place (or not at all) is caught.
// It answers HEAD and single byte ranges (206), each with "Connection: close", and can hold
// every answer once it has sent the bytes before a given offset, so a test can look at a
// download mid-way.
#include "tests/support/LoopbackListener.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class GeneratedFileServer {
  public:
    // strETag, when given, names the file in every answer (a strong validator lets a download
    // keep a part file that a later one continues).
    explicit GeneratedFileServer(std::uint64_t nSize, std::string strETag = {});
    GeneratedFileServer(const GeneratedFileServer&) = delete;
    GeneratedFileServer& operator=(const GeneratedFileServer&) = delete;
    ~GeneratedFileServer();

    std::string Url() const;
    // Holds each answer that reaches nOffset there, until Release.
    void HoldAt(std::uint64_t nOffset);
    // Waits until an answer is held; false when the timeout passes first.
    bool WaitUntilHeld(std::chrono::milliseconds timeout) const;
    void Release();
    // The Range headers of the GETs received, sorted.
    std::vector<std::string> SortedRanges() const;

  private:
    void Serve(int fd);
    void SendRange(int fd, std::uint64_t nFirst, std::uint64_t nLast);
    // Blocks the answer at nOffset while it is held; false when the server is stopping.
    bool PassHold(std::uint64_t nFrom, std::uint64_t nTo);

    // "ETag: …" with its line end, or empty.
    std::string ETagLine() const;

    const std::uint64_t m_nSize;
    const std::string m_strETag;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::optional<std::uint64_t> m_nHoldAt;
    bool m_bHeld = false;
    bool m_bStopping = false;
    std::vector<std::string> m_ranges;
    LoopbackListener m_listener; // last: its threads use everything above
};

// nBytes of the generated file from nOffset on.
std::string GeneratedBytes(std::uint64_t nOffset, std::size_t nBytes);

// The first offset at which the file at path differs from the generated file of nSize
// bytes (nSize itself when it is shorter, never past it when longer); nullopt when equal.
std::optional<std::uint64_t> FirstWrongByte(const std::string& path, std::uint64_t nSize);
