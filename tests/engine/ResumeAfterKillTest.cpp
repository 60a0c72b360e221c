// The headless host killed with SIGKILL about half way through a download, then run again
// into the same folder: the part file it left carries the bytes its last record claims, and
// the second run asks only for the rest and ends with the server's file.
#include "tests/engine/StoppedDownload.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Big and slow enough that half way comes two seconds after the start at any connection count.
constexpr std::size_t kSize = 24 * 1024 * 1024;
constexpr std::chrono::seconds kWholeTime{4};
constexpr std::chrono::seconds kHalfLimit{30};
constexpr int kRunLimitMs = 60 * 1000;

QStringList HostArguments(const PacedFile& file, const QTemporaryDir& folder, unsigned nThreads) {
    return {QString::fromStdString(file.Url()), folder.path(), QString::number(nThreads)};
}

class ResumeAfterKill : public ::testing::TestWithParam<unsigned> {};

TEST_P(ResumeAfterKill, SecondRunAsksOnlyForWhatTheRecordLacks) {
    const unsigned nThreads = GetParam();
    PacedFile file(kSize, nThreads, kWholeTime);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString host = QStringLiteral(TORVANE_DOWNLOAD_HOST);

    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(host, HostArguments(file, folder, nThreads));
    ASSERT_TRUE(first.waitForStarted());
    const bool bHalf = file.WaitUntilHalfSent(kHalfLimit);
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(kRunLimitMs));
    ASSERT_TRUE(bHalf) << "half the file was not sent: " << first.readAll().toStdString();
    // Killed, not ended by itself: the download was still under way.
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit) << first.readAll().toStdString();

    const std::optional<std::uint64_t> nRecorded =
        ExpectPartKept(folder.path().toStdString(), file, std::nullopt);
    ASSERT_TRUE(nRecorded);

    file.BeginSecondRun();
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(host, HostArguments(file, folder, nThreads));
    ASSERT_TRUE(second.waitForStarted() && second.waitForFinished(kRunLimitMs));
    const std::string said = second.readAll().toStdString();
    ASSERT_EQ(second.exitStatus(), QProcess::NormalExit) << said;
    ASSERT_EQ(second.exitCode(), 0) << said;

    ExpectContinued(folder.path().toStdString(), file, kSize - *nRecorded, nThreads, "killed");
    EXPECT_EQ(said, "");
}

INSTANTIATE_TEST_SUITE_P(Connections, ResumeAfterKill, ::testing::Values(1U, 4U, 10U),
                         [](const auto& row) { return ConnectionsName(row.param); });

} // namespace
