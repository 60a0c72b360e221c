#pragma once
// What the size probe learnt of the file: every answer is judged against it, and the download
// is planned by it.
#include "engine/AnswerDigests.h"
#include "engine/FileVersion.h"

#include <optional>

// How the server serves the file.
enum class Serving {
    Ranges,        // ranged GETs: the file is cut among the connections
    WholeFileOnly, // every GET brings the whole file: one connection
    UnknownLength, // a body without a length (chunked, or ended by the connection's close):
                   // one connection, and the size is known only once it has all arrived
};

class ProbedFile {
  public:
    ProbedFile() = default; // an empty file, served in ranges
    static ProbedFile WithRanges(ULONGLONG nFileSize, const FileVersion& version) {
        return {Serving::Ranges, nFileSize, version};
    }
    static ProbedFile WholeFileOnly(ULONGLONG nFileSize, const FileVersion& version) {
        return {Serving::WholeFileOnly, nFileSize, version};
    }
    static ProbedFile OfUnknownLength(const FileVersion& version) {
        return {Serving::UnknownLength, std::nullopt, version};
    }

    Serving HowServed() const { return m_serving; }
    // The size; none for a body without a length.
    std::optional<ULONGLONG> FileSize() const { return m_nFileSize; }
    // The validators the probe's answer named.
    const FileVersion& Version() const { return m_version; }
    // The digests of the whole file the probe's answer stated.
    const AnswerDigests& Digests() const { return m_digests; }
    ProbedFile& SetDigests(AnswerDigests digests) {
        m_digests = std::move(digests);
        return *this;
    }

  private:
    ProbedFile(Serving serving, std::optional<ULONGLONG> nFileSize, const FileVersion& version)
        : m_serving(serving), m_nFileSize(nFileSize), m_version(version) {}

    Serving m_serving = Serving::Ranges;
    std::optional<ULONGLONG> m_nFileSize = 0;
    FileVersion m_version;
    AnswerDigests m_digests;
};
