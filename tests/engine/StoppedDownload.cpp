#include "tests/engine/StoppedDownload.h"

#include "engine/ByteRange.h"
#include "engine/PartRecord.h"
#include "platform/core/CFile.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
// What a connection may bring twice in the second run: the end game's second copies of a
// slow piece, and what was on its way when the piece was found done.
constexpr std::size_t kAgainPerConnection = 2 * kMiB;
constexpr std::size_t kAgainAtAll = kMiB;

// The first run's connections go quiet within a few of their pacing steps once the process
// has gone; this is only for one stuck in a send.
constexpr std::chrono::seconds kQuietLimit{5};
constexpr std::chrono::milliseconds kQuietSpan{250};

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Where bytes first differs from content, or nothing when they are the same.
std::optional<std::size_t> FirstDifference(const std::string& bytes, const std::string& content) {
    const auto [at, _] = std::mismatch(bytes.begin(), bytes.end(), content.begin(), content.end());
    if (at == bytes.end() && bytes.size() == content.size()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - bytes.begin());
}

// The part file's name beside "file.bin", as the program names it.
std::string PartName() {
    return CFile::KeptPartPath(CString(QStringLiteral("file.bin"))).ToUtf8();
}

// The record at the end of a part file of a file of nSize bytes.
std::optional<RecordSlot> RecordIn(const std::string& part, std::size_t nSize) {
    if (part.size() != nSize + kRecordTrailerBytes) {
        return std::nullopt;
    }
    return DecodeRecord(
        QByteArray(part.data() + nSize, static_cast<qsizetype>(kRecordTrailerBytes)), nSize);
}

// The record of the part file at path, reading only its end.
std::optional<RecordSlot> RecordAtEnd(const std::string& path, std::size_t nSize) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || static_cast<std::size_t>(in.tellg()) != nSize + kRecordTrailerBytes) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(kRecordTrailerBytes), '\0');
    in.seekg(static_cast<std::streamoff>(nSize));
    in.read(bytes.data(), bytes.size());
    return in ? DecodeRecord(bytes, nSize) : std::nullopt;
}

double Percent(std::uint64_t nPart, std::uint64_t nWhole) {
    return 100.0 * static_cast<double>(nPart) / static_cast<double>(nWhole);
}

} // namespace

PacedFile::PacedFile(std::size_t nSize, unsigned nThreads, std::chrono::milliseconds wholeTime)
    : m_content(MakeContent(nSize)), m_server(m_content) {
    m_server.SetValidators(ETag(), "");
    const auto nRate = static_cast<std::size_t>(static_cast<double>(nSize) / nThreads /
                                                std::chrono::duration<double>(wholeTime).count());
    m_server.Links().SetRates({nRate});
}

bool PacedFile::WaitUntilHalfSent(std::chrono::milliseconds limit) const {
    return WaitUntil([this] { return m_server.Links().BodyBytesSent() >= Size() / 2; }, limit);
}

void PacedFile::BeginSecondRun() {
    std::size_t nLast = std::numeric_limits<std::size_t>::max();
    WaitUntil(
        [&] {
            const std::size_t nSent = m_server.Links().BodyBytesSent();
            return std::exchange(nLast, nSent) == nSent;
        },
        kQuietLimit, kQuietSpan);
    m_nSentAtMark = nLast;
    m_nRequestsAtMark = m_server.Requests().size();
}

std::size_t PacedFile::SentInSecondRun() const {
    std::size_t nSent = m_server.Links().BodyBytesSent() - m_nSentAtMark;
    const std::vector<TestHttpServer::Request> requests = m_server.Requests();
    for (std::size_t i = m_nRequestsAtMark; i < requests.size(); ++i) {
        const TestHttpServer::Request& request = requests[i];
        const bool bWhole =
            request.range.empty() || (!request.ifRange.empty() && request.ifRange != ETag());
        if (request.method == "GET" && bWhole) {
            nSent += Size();
        }
    }
    return nSent;
}

bool WaitUntilRecorded(const std::string& folder, const PacedFile& file, std::uint64_t nBytes,
                       std::chrono::milliseconds limit) {
    const std::string path = folder + "/" + PartName();
    return WaitUntil(
        [&] {
            // A slot caught half written fails its checksum, and the other one stands.
            const std::optional<RecordSlot> slot = RecordAtEnd(path, file.Size());
            return slot && BytesIn(slot->record.written) >= nBytes;
        },
        limit, std::chrono::milliseconds(50));
}

std::optional<std::uint64_t> ExpectPartKept(const std::string& folder, const PacedFile& file,
                                            const std::optional<std::string>& earlier) {
    std::vector<std::string> expected{PartName()};
    if (earlier) {
        expected.insert(expected.begin(), "file.bin");
        EXPECT_EQ(ReadFileBytes(folder + "/file.bin"), *earlier) << "the earlier file was touched";
    }
    EXPECT_EQ(Entries(folder), expected);

    const std::string part = ReadFileBytes(folder + "/" + PartName());
    if (part.size() != file.Size() + kRecordTrailerBytes) {
        ADD_FAILURE() << "the part file holds " << part.size() << " bytes, not the file's "
                      << file.Size() << " and its record's " << kRecordTrailerBytes;
        return std::nullopt;
    }
    const std::optional<RecordSlot> slot = RecordIn(part, file.Size());
    if (!slot) {
        ADD_FAILURE() << "the part file has no record that can be read";
        return std::nullopt;
    }
    EXPECT_EQ(slot->record.strAddress.ToUtf8(), file.Url());
    EXPECT_EQ(slot->record.strValidator.ToUtf8(), PacedFile::ETag());
    // Every byte the record claims is the server's: a record ahead of its bytes would make
    // the next run keep holes.
    for (const ByteRange& range : slot->record.written) {
        const std::string written = part.substr(range.nStart, range.Length());
        const std::optional<std::size_t> nWrong =
            FirstDifference(written, file.Content().substr(range.nStart, range.Length()));
        EXPECT_FALSE(nWrong) << "a claimed byte is wrong at " << range.nStart + *nWrong;
    }
    const std::uint64_t nRecorded = BytesIn(slot->record.written);
    EXPECT_GT(nRecorded, 0U);
    EXPECT_LT(nRecorded, file.Size());
    return nRecorded;
}

void ExpectContinued(const std::string& folder, const PacedFile& file, std::uint64_t nMissing,
                     unsigned nThreads, const std::string& what) {
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"file.bin"});
    const std::string bytes = ReadFileBytes(folder + "/file.bin");
    const std::optional<std::size_t> nWrong = FirstDifference(bytes, file.Content());
    EXPECT_FALSE(nWrong) << "the file differs from the server's at " << *nWrong << " (it holds "
                         << bytes.size() << " bytes)";

    const std::size_t nSent = file.SentInSecondRun();
    std::printf("%s, %u connections: of the file, %.1f%% sent in the first run, %.1f%% missing "
                "at the stop, %.1f%% sent in the second run\n",
                what.c_str(), nThreads, Percent(file.SentInFirstRun(), file.Size()),
                Percent(nMissing, file.Size()), Percent(nSent, file.Size()));
    std::fflush(stdout);
    EXPECT_LE(nSent, nMissing + nThreads * kAgainPerConnection + kAgainAtAll)
        << "the second run asked for much more than was missing";
    // A run that starts over sends the whole file: well past this.
    const std::uint64_t nKept = file.Size() - nMissing;
    EXPECT_LT(nSent, nMissing + nKept / 2) << "the second run asked again for what was kept";
}

std::string ConnectionsName(unsigned nThreads) {
    return std::to_string(nThreads) + "Connections";
}
