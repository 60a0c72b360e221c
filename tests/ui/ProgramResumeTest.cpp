// The real program on a virtual X display, its window closed with Escape about half way
// through a download: it must end cleanly (status 0, no sanitizer report) having recorded
// what it has in the part file, leave the earlier file of the target's name untouched, and
// a second copy started on the same address, folder and connections must ask only for what
// was missing and end with the server's file. In the proxy build each copy brings up its own
// proxy on a free port (ProgramTwin.cpp). Runs under xvfb-run.
#include "tests/engine/StoppedDownload.h"
#include "tests/proxy/ProjectProxyConfig.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/ProgramCopy.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Big and slow enough that half way comes two seconds after the start at any connection count.
constexpr std::size_t kSize = 24 * 1024 * 1024;
constexpr std::chrono::seconds kWholeTime{4};
constexpr std::chrono::seconds kHalfLimit{30};
constexpr std::chrono::seconds kSecondRunLimit{60};
// The keeper stops the proxy within 2 s of the last copy's end.
constexpr std::chrono::seconds kProxyGoneLimit{5};

const std::string kEarlier = "an earlier download of file.bin";

// True once path holds the whole content; compared only once it has the content's size.
bool HoldsWhole(const QString& path, const std::string& content) {
    return QFileInfo(path).size() == static_cast<qint64>(content.size()) &&
           ReadFileBytes(path.toStdString()) == content;
}

class ProgramResume : public ::testing::TestWithParam<unsigned> {
  protected:
    // A copy of the program with its proxy on a port of its own.
    std::unique_ptr<ProgramCopy> StartCopy() {
        m_port = FreeLoopbackPort();
        return std::make_unique<ProgramCopy>(
            m_port, WriteProjectProxyConfig(m_configDir.path().toStdString(), m_port));
    }
    // Waits until the last copy's proxy has gone, so that the next copy brings up its own.
    void WaitForProxyGone() const { LoopbackPortFreedWithin(m_port, kProxyGoneLimit); }

    QTemporaryDir m_folder;

  private:
    QTemporaryDir m_configDir;
    std::uint16_t m_port = 0;
};

TEST_P(ProgramResume, WindowClosedHalfWayContinuesWithWhatWasMissing) {
    const unsigned nThreads = GetParam();
    ASSERT_TRUE(m_folder.isValid());
    const std::string folder = m_folder.path().toStdString();
    const QString target = m_folder.filePath(QStringLiteral("file.bin"));
    WriteFileBytes(target.toStdString(), kEarlier);
    PacedFile file(kSize, nThreads, kWholeTime);

    {
        const auto first = StartCopy();
        ASSERT_TRUE(first->WaitForWindow());
        ASSERT_TRUE(first->StartDownload(file.Url(), m_folder.path(), static_cast<int>(nThreads)));
        ASSERT_TRUE(file.WaitUntilHalfSent(kHalfLimit))
            << "half the file was not sent: " << first->Said().toStdString();
        const auto closing = std::chrono::steady_clock::now();
        ASSERT_TRUE(first->Close()) << first->Said().toStdString();
        std::printf("window closed, %u connections: the program ended %lld ms after Escape\n",
                    nThreads,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - closing)
                                               .count()));
    }
    WaitForProxyGone();
    const std::optional<std::uint64_t> nRecorded = ExpectPartKept(folder, file, kEarlier);
    ASSERT_TRUE(nRecorded);

    file.BeginSecondRun();
    const auto second = StartCopy();
    ASSERT_TRUE(second->WaitForWindow());
    ASSERT_TRUE(second->StartDownload(file.Url(), m_folder.path(), static_cast<int>(nThreads)));
    ASSERT_TRUE(WaitUntil([&] { return HoldsWhole(target, file.Content()); }, kSecondRunLimit,
                          std::chrono::milliseconds(100)))
        << "the second run did not end with the whole file: " << second->Said().toStdString();
    const std::string said = second->Said().toStdString();
    ASSERT_TRUE(second->Close()) << said;

    ExpectContinued(folder, file, kSize - *nRecorded, nThreads, "window closed");
    // Nothing about the part file: it was continued, not started over.
    EXPECT_EQ(said.find(".part"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Connections, ProgramResume, ::testing::Values(1U, 4U, 10U),
                         [](const auto& row) { return ConnectionsName(row.param); });

} // namespace
