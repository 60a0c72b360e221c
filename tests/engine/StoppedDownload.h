#pragma once
// A download stopped about half way in a real process and started again. The file is served
// slowly enough, over each connection, that half way comes a second or more after the start;
// the checks say what the stop must leave in the folder and what the second run may cost
// the server.
#include "tests/support/TestHttpServer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class PacedFile {
  public:
    // nSize bytes with a strong ETag, each connection paced so that nThreads of them bring
    // the whole file in about wholeTime.
    PacedFile(std::size_t nSize, unsigned nThreads, std::chrono::milliseconds wholeTime);

    std::string Url() const { return m_server.Url("/file.bin"); }
    const std::string& Content() const { return m_content; }
    std::size_t Size() const { return m_content.size(); }
    static const char* ETag() { return "\"a1b2c3-resume\""; }

    // Waits until the server has sent half the file's bytes; false when limit passes first.
    bool WaitUntilHalfSent(std::chrono::milliseconds limit) const;
    // For after the first run: waits until its connections have gone quiet (their last pieces
    // are not the second run's), then counts from there.
    void BeginSecondRun();
    // Body bytes the server sent before BeginSecondRun.
    std::size_t SentInFirstRun() const { return m_nSentAtMark; }
    // Body bytes the server sent since BeginSecondRun, counting GETs answered with the whole
    // file too (the links count only the ranges they carry).
    std::size_t SentInSecondRun() const;

  private:
    const std::string m_content;
    TestHttpServer m_server;
    std::size_t m_nSentAtMark = 0;
    std::size_t m_nRequestsAtMark = 0;
};

// Waits until the part file of "file.bin" in folder has a record that claims at least nBytes;
// false when limit passes first.
bool WaitUntilRecorded(const std::string& folder, const PacedFile& file, std::uint64_t nBytes,
                       std::chrono::milliseconds limit);

// Checks what a stop about half way left in folder: the part file of "file.bin", whose record
// names this file (address, size, validator) and claims some but not all of its bytes, each
// of them the server's; beside it earlier, untouched, as "file.bin", or no "file.bin" at all.
// The bytes the record claims; nothing after a failed check.
std::optional<std::uint64_t> ExpectPartKept(const std::string& folder, const PacedFile& file,
                                            const std::optional<std::string>& earlier);

// Checks a second run that ended: "file.bin" exact and alone in folder, and the server asked
// for about the nMissing bytes missing at the stop, not the whole file again. Prints the
// shares of the file sent in the first run, missing at the stop and sent in the second run,
// headed by what.
void ExpectContinued(const std::string& folder, const PacedFile& file, std::uint64_t nMissing,
                     unsigned nThreads, const std::string& what);

// Names a row of connection counts: "4Connections".
std::string ConnectionsName(unsigned nThreads);
