/*
 * Answers HTTP requests for a file that exists only as arithmetic: every connection thread reads
 * one request, answers a HEAD with the size or a GET with one byte range, and computes the body in
 * chunks from the offset. The test's thread and the connection threads meet at m_mutex and
 * m_changed: HoldAt sets an offset, PassHold parks an answer there and reports it to
 * WaitUntilHeld, and Release or the destructor lets it go. HoldAt has to be called before the
 * answer gets past that offset. FirstWrongByte computes the same bytes again to check a file on
 * disk.
 */
#include "tests/support/GeneratedFileServer.h"

#include "tests/support/LoopbackSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kGeneratedChunk = 256 * 1024;
constexpr std::size_t kMaxRequestHead = 16 * 1024;

// The 8 bytes at offset 8k hold k, mixed with a constant so that no word is zero (what an
// unwritten stretch of a file reads as), little-endian.
void GenerateBytes(std::uint64_t nOffset, char* pOut, std::size_t nBytes) {
    // An offset inside a word skips its leading bytes once: offset 13 starts in word 1 with 5
    // bytes skipped, so the first copy takes at most 3 bytes and later ones start on a word.
    std::uint64_t nWord = nOffset / 8;
    std::size_t nSkip = nOffset % 8;
    while (nBytes > 0) {
        const std::uint64_t value = nWord++ ^ 0x9E3779B97F4A7C15ULL;
        char bytes[8];
        std::memcpy(bytes, &value, 8);
        const std::size_t nTake = std::min<std::size_t>(8 - nSkip, nBytes);
        std::memcpy(pOut, bytes + nSkip, nTake);
        pOut += nTake;
        nBytes -= nTake;
        nSkip = 0;
    }
}

std::string RangeHeaderValue(const std::string& head) {
    // The line break in front keeps the match out of the request line; the header's name is
    // matched in exactly this spelling.
    const std::size_t at = head.find("\r\nRange: ");
    if (at == std::string::npos) {
        return {};
    }
    // The searched text is 9 characters long. Without a closing line break the length becomes
    // huge, and substr takes the rest.
    const std::size_t start = at + 9;
    return head.substr(start, head.find("\r\n", start) - start);
}

} // namespace

GeneratedFileServer::GeneratedFileServer(std::uint64_t nSize, std::string strETag)
    : m_nSize(nSize), m_strETag(std::move(strETag)), m_listener([this](int fd) { Serve(fd); }) {}

// Wakes the answers parked in PassHold. The lock is released when this body ends, before
// m_listener, the last member, is destroyed and joins the threads, which need the mutex to finish.
GeneratedFileServer::~GeneratedFileServer() {
    std::lock_guard lock(m_mutex);
    m_bStopping = true;
    m_changed.notify_all();
}

std::string GeneratedFileServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_listener.Port()) + "/large.bin";
}

void GeneratedFileServer::HoldAt(std::uint64_t nOffset) {
    std::lock_guard lock(m_mutex);
    m_nHoldAt = nOffset;
}

bool GeneratedFileServer::WaitUntilHeld(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_bHeld; });
}

// Clearing the offset makes the condition PassHold waits on false; without the notification a
// parked answer would sleep on.
void GeneratedFileServer::Release() {
    std::lock_guard lock(m_mutex);
    m_nHoldAt.reset();
    m_changed.notify_all();
}

std::vector<std::string> GeneratedFileServer::SortedRanges() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ranges = m_ranges;
    // Parallel connections arrive in no fixed order, so sorting makes the result comparable. The
    // order is that of text: "bytes=10-19" comes before "bytes=9-9".
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

void GeneratedFileServer::Serve(int fd) {
    const std::string head = ReadRequestHead(fd, kMaxRequestHead);
    if (head.rfind("HEAD ", 0) == 0) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_nSize) +
                                   "\r\n" + ETagLine() + "Connection: close\r\n\r\n";
        SendAll(fd, answer.data(), answer.size());
        return;
    }
    // Noted before it is checked, so refused ranges are listed too, and a GET without the header
    // adds an empty string. HEAD requests have returned by now.
    const std::string range = RangeHeaderValue(head);
    {
        std::lock_guard lock(m_mutex);
        m_ranges.push_back(range);
    }
    unsigned long long nFirst = 0;
    unsigned long long nLast = 0;
    char tail = 0;
    // The trailing %c must find nothing: "bytes=0-99" converts 2 values, "bytes=0-99,200-299"
    // converts 3 and "bytes=100-" only 1, so the last two get 416.
    if (std::sscanf(range.c_str(), "bytes=%llu-%llu%c", &nFirst, &nLast, &tail) != 2 ||
        nFirst > nLast || nLast >= m_nSize) {
        const std::string answer =
            "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(fd, answer.data(), answer.size());
        return;
    }
    SendRange(fd, nFirst, nLast);
}

void GeneratedFileServer::SendRange(int fd, std::uint64_t nFirst, std::uint64_t nLast) {
    const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                             std::to_string(nFirst) + "-" + std::to_string(nLast) + "/" +
                             std::to_string(m_nSize) +
                             "\r\nContent-Length: " + std::to_string(nLast - nFirst + 1) + "\r\n" +
                             ETagLine() + "Connection: close\r\n\r\n";
    if (!SendAll(fd, head.data(), head.size())) {
        return;
    }
    std::vector<char> chunk(kGeneratedChunk);
    for (std::uint64_t nAt = nFirst; nAt <= nLast;) {
        std::size_t nBytes =
            static_cast<std::size_t>(std::min<std::uint64_t>(kGeneratedChunk, nLast - nAt + 1));
        if (!PassHold(nAt, nAt + nBytes)) {
            return;
        }
        {
            std::lock_guard lock(m_mutex); // a hold inside this chunk ends it there
            // PassHold stops an answer only at the start of a chunk, so the chunk is cut to make
            // the next one start at the hold. With a hold at 300000 and a range from 0, the second
            // chunk shrinks from 262144 to 37856 bytes, and the third begins at 300000.
            if (m_nHoldAt && *m_nHoldAt > nAt && *m_nHoldAt < nAt + nBytes) {
                nBytes = static_cast<std::size_t>(*m_nHoldAt - nAt);
            }
        }
        GenerateBytes(nAt, chunk.data(), nBytes);
        if (!SendAll(fd, chunk.data(), nBytes)) {
            return;
        }
        nAt += nBytes;
    }
}

bool GeneratedFileServer::PassHold(std::uint64_t nFrom, std::uint64_t nTo) {
    std::unique_lock lock(m_mutex);
    const auto isHeldHere = [&] { return m_nHoldAt && *m_nHoldAt == nFrom && nFrom < nTo; };
    if (!isHeldHere()) {
        return !m_bStopping;
    }
    // Set before waiting, under the same lock, so WaitUntilHeld sees it whether it is called
    // before or after the answer gets here.
    m_bHeld = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_bStopping || !isHeldHere(); });
    return !m_bStopping;
}

std::string GeneratedFileServer::ETagLine() const {
    return m_strETag.empty() ? std::string() : "ETag: " + m_strETag + "\r\n";
}

std::string GeneratedBytes(std::uint64_t nOffset, std::size_t nBytes) {
    std::string bytes(nBytes, '\0');
    GenerateBytes(nOffset, bytes.data(), nBytes);
    return bytes;
}

std::optional<std::uint64_t> FirstWrongByte(const std::string& path, std::uint64_t nSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::vector<char> got(4 * kGeneratedChunk);
    std::vector<char> want(4 * kGeneratedChunk);
    std::uint64_t nAt = 0;
    std::optional<std::uint64_t> nWrong;
    while (!nWrong) {
        const ssize_t nRead = ::read(fd, got.data(), got.size());
        // End of file and a read error both end up here: the file is equal only if exactly nSize
        // matching bytes came before, else the first missing offset is the answer.
        if (nRead <= 0) {
            nWrong = nAt == nSize ? std::nullopt : std::optional<std::uint64_t>(nAt);
            break;
        }
        const auto nBytes = static_cast<std::size_t>(nRead);
        if (nAt + nBytes > nSize) {
            nWrong = nSize;
            break;
        }
        GenerateBytes(nAt, want.data(), nBytes);
        if (std::memcmp(got.data(), want.data(), nBytes) != 0) {
            // Runs only after memcmp found a difference, to locate it: a mismatch at index 5 of a
            // block read at 1000 gives 1005.
            const auto mismatch = std::mismatch(got.begin(), got.begin() + nRead, want.begin());
            nWrong = nAt + static_cast<std::uint64_t>(mismatch.first - got.begin());
        }
        nAt += nBytes;
    }
    ::close(fd);
    return nWrong;
}
