// A worker of a failed download may still be running when the user starts the next one.
// Its late answer must not land in the new download's file or count towards its total, and
// its late failure must not fail the new download.
#include "engine/ControlThread.h"
#include "engine/DownloadState.h"
#include "platform/core/Thread.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using Mode = TestHttpServer::Mode;

// Starts a download the way the dialog does and waits until the controls come back,
// without waiting for workers that may still run.
void RunUntilControlsBack(TestHost& host) {
    ASSERT_NE(AfxBeginThread(ControlThreadProc, &host), nullptr);
    ASSERT_TRUE(host.WaitForEnableCall(kEngineWaitLimit));
}

TEST_F(DownloadFixture, LeftoverWorkerOfAFailedDownloadDoesNotTouchTheNextOne) {
    const std::size_t nSize = 20'000;
    const std::string oldContent(nSize, 'A');
    const std::string newContent = MakeContent(nSize);
    TestHttpServer failing(oldContent, Mode::FailFirstHoldLater);
    TestHttpServer healthy(newContent);

    TestHost first(failing.Url(), Folder(), 2);
    RunUntilControlsBack(first);
    ASSERT_TRUE(failing.WaitForRequests(1 + 2, kEngineWaitLimit));

    TestHost second(healthy.Url(), Folder(), 2);
    RunUntilControlsBack(second);
    EXPECT_EQ(second.Progress(), "下载进度: 100%");
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newContent));

    failing
        .ReleaseHeld(); // were the first download's second worker still there, it got its bytes now
    WaitForEngineThreads();
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newContent));
}

// A failed download lets go of its other ranges at once: their connections are closed and
// their workers return while the server still has most of the range to send.
TEST_F(DownloadFixture, FailedDownloadStopsItsFlowingConnections) {
    const std::size_t nSize = 16 * 1024 * 1024;
    TestHttpServer server(std::string(nSize, 'x'), Mode::FailFirstPaceLater);

    const DownloadOutcome outcome = Download(server.Url(), Folder(), 2);

    ExpectOneErrorMessage(outcome);
    // The server finds the connection closed at its next piece of the range.
    EXPECT_TRUE(server.WaitForCutAnswers(1, kEngineWaitLimit)) << "the range was taken whole";
    EXPECT_LT(server.PacedBytesSent(), nSize / 2);
}

TEST_F(DownloadFixture, FailedDownloadStopsItsSilentConnections) {
    TestHttpServer server(MakeContent(20'000), Mode::FailFirstHoldLater);
    TestHost host(server.Url(), Folder(), 2);
    RunUntilControlsBack(host);

    // Nothing arrives on the held range; left alone, its worker would wait for the stall limit
    // (30 s), far past this bound.
    const bool bReturned = ::WaitForEngineThreads(kEngineWaitLimit);
    server.ReleaseHeld();
    const DownloadOutcome outcome = Finish(host);

    EXPECT_TRUE(bReturned) << "the held range's worker waited for its answer";
    ExpectOneErrorMessage(outcome);
}

// The target replaced by a pipe without a reader: a worker's open of it blocks, with the
// file lock held, until Unblock (or the end of the scope) moves the pipe aside and opens it
// for reading. The worker's seek then fails, as on any pipe.
class BlockingTarget {
  public:
    explicit BlockingTarget(std::string path) : m_path(std::move(path)) {
        m_bMade = ::unlink(m_path.c_str()) == 0 && ::mkfifo(m_path.c_str(), 0600) == 0;
    }
    BlockingTarget(const BlockingTarget&) = delete;
    BlockingTarget& operator=(const BlockingTarget&) = delete;
    ~BlockingTarget() {
        Unblock();
        if (m_readerFd >= 0) {
            ::close(m_readerFd);
        }
    }

    bool Made() const { return m_bMade; }

    void Unblock() {
        if (!m_bMade || m_readerFd >= 0) {
            return;
        }
        const std::string aside = m_path + ".pipe";
        if (::rename(m_path.c_str(), aside.c_str()) == 0) {
            m_readerFd = ::open(aside.c_str(), O_RDONLY | O_NONBLOCK);
        }
    }

  private:
    const std::string m_path;
    bool m_bMade = false;
    int m_readerFd = -1;
};

// Whether a thread of this process waits in open for the other end of a pipe.
bool AThreadWaitsToOpenAPipe() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks.filePath(tid + QStringLiteral("/wchan")));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll() == "wait_for_partner") {
            return true;
        }
    }
    return false;
}

// While a worker of a failed download writes, the next download must not begin: it would
// create and fill the file the old bytes are landing in.
TEST_F(DownloadFixture, NextDownloadWaitsForALeftoverWriteInProgress) {
    constexpr UINT kThreads = 2;
    const std::string newContent = MakeContent(20'000);
    TestHttpServer failing(MakeContent(20'000), Mode::HoldRanges);
    TestHttpServer healthy(newContent);

    TestHost first(failing.Url(), Folder(), 1);
    ASSERT_TRUE(Start(first));
    ASSERT_TRUE(failing.WaitForRequests(1 + 1, kEngineWaitLimit));
    BlockingTarget target(PathIn("file.bin"));
    ASSERT_TRUE(target.Made());
    failing.ReleaseHeld(); // the worker gets its range and blocks opening the target
    ASSERT_TRUE(WaitUntil(AThreadWaitsToOpenAPipe, kEngineWaitLimit))
        << "no thread of this process waits in open for the pipe (its wchan is not "
           "wait_for_partner): the worker never reached its write";
    // The download fails while its worker writes, as the controller fails it when a worker
    // cannot be started: without the file lock, which the writer holds. (A failed download's
    // requests are called off, so a leftover is otherwise caught before its write.)
    g_bSuccess = FALSE;
    ASSERT_TRUE(first.WaitForEnableCall(kEngineWaitLimit));
    ForgetMessages(); // the first download's own error message

    TestHost second(healthy.Url(), Folder(), kThreads);
    ASSERT_TRUE(Start(second));
    EXPECT_FALSE(healthy.WaitForRequests(1, std::chrono::milliseconds(500)))
        << "the next download began while the leftover was writing";
    target.Unblock();

    const DownloadOutcome outcome = Finish(second);
    ExpectSuccess(outcome);
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newContent));
}

// The threads of this process that wait for the file lock, by id: blocked in the futex
// system call on the lock's word, which is the first thing in the lock.
QStringList ThreadsWaitingForTheFileLock() {
    std::ostringstream futexCall;
    futexCall << SYS_futex << " " << static_cast<const void*>(&g_csFile) << " ";
    const QDir tasks(QStringLiteral("/proc/self/task"));
    QStringList waiting;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream syscall(tasks.filePath(tid + QStringLiteral("/syscall")).toStdString());
        std::string line;
        std::getline(syscall, line);
        if (line.rfind(futexCall.str(), 0) == 0) {
            waiting.append(tid);
        }
    }
    return waiting;
}

// Waits until exactly nThreads threads wait for the file lock and returns them; an empty
// list when that does not happen within kEngineWaitLimit.
QStringList WaitForThreadsWaitingForTheFileLock(qsizetype nThreads) {
    const auto deadline = std::chrono::steady_clock::now() + kEngineWaitLimit;
    for (;;) {
        QStringList waiting = ThreadsWaitingForTheFileLock();
        if (waiting.size() == nThreads) {
            return waiting;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What a leftover's write did once the file lock, waited for by the next download's start
// and by the leftover's write, was let go.
enum class LeftoverWrite {
    Refused,         // every download thread ended; the leftover never opened the target
    AfterNextBegan,  // the leftover opened the target after the next download had begun
    BeforeNextBegan, // the lock went to the leftover first, while its download was current
    Undecided,       // none of these within kEngineWaitLimit
};

// Tells the three apart while the old target is a pipe (BlockingTarget): a leftover that
// opens it stays there with the lock held, so what it opened after stays visible.
// nextStart is the thread of the next download's start; next is that download's server.
LeftoverWrite WatchTheLeftover(const TestHttpServer& next, const QString& nextStart) {
    const auto deadline = std::chrono::steady_clock::now() + kEngineWaitLimit;
    do {
        // A request means the next download's start is past the lock, for good.
        const bool bNextBegan = !next.Requests().empty();
        const bool bLeftoverOpens = AThreadWaitsToOpenAPipe();
        if (bLeftoverOpens && bNextBegan) {
            return LeftoverWrite::AfterNextBegan;
        }
        if (bLeftoverOpens && ThreadsWaitingForTheFileLock().contains(nextStart)) {
            return LeftoverWrite::BeforeNextBegan;
        }
        if (bNextBegan && ::WaitForEngineThreads(std::chrono::milliseconds(5))) {
            return LeftoverWrite::Refused; // a leftover in the pipe would still be running
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return LeftoverWrite::Undecided;
}

class LeftoverRace : public DownloadFixture {
  protected:
    // One race in the subfolder name: the first download's worker gets its whole range
    // while the next download's start and then that worker wait for the file lock, which
    // the test holds; then the test lets go.
    void Race(const std::string& name, LeftoverWrite& write) {
        write = LeftoverWrite::Undecided;
        const std::string folder = PathIn(name);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/next")));
        TestHttpServer held(MakeContent(20'000), Mode::HoldRanges);
        const std::string newContent = MakeContent(30'000);
        TestHttpServer healthy(newContent);

        TestHost first(held.Url(), folder, 1);
        ASSERT_TRUE(Start(first));
        ASSERT_TRUE(held.WaitForRequests(1 + 1, kEngineWaitLimit));
        BlockingTarget target(folder + "/file.bin");
        ASSERT_TRUE(target.Made());
        std::optional<CSingleLock> fileLock(std::in_place, &g_csFile, TRUE);
        TestHost second(healthy.Url(), folder + "/next", 1);
        ASSERT_TRUE(Start(second));
        const QStringList nextStart = WaitForThreadsWaitingForTheFileLock(1);
        ASSERT_EQ(nextStart.size(), 1) << "the next download never asked";
        held.ReleaseHeld();
        ASSERT_EQ(WaitForThreadsWaitingForTheFileLock(2).size(), 2)
            << "the leftover never came to write";
        fileLock.reset();

        write = WatchTheLeftover(healthy, nextStart.front());
        target.Unblock();
        const DownloadOutcome outcome = Finish(second);
        Finish(first);
        ForgetMessages();
        if (write == LeftoverWrite::Refused) {
            ExpectSuccess(outcome);
            EXPECT_EQ(Sha256Hex(ReadFileBytes(folder + "/next/file.bin")), Sha256Hex(newContent));
        }
    }
};

// A worker whose whole range arrived just before the next download began must not write
// it, though it was still current when it asked for the file lock: it is judged once it
// holds the lock, after the next download's start. Whichever of the two waiters the lock
// goes to first is up to the mutex; the leftover going first, while its download is still
// current, may write and says nothing, so that race is run again.
TEST_F(LeftoverRace, LeftoverWhoseRangeArrivedAsTheNextDownloadBeganDoesNotWrite) {
    constexpr int kRaces = 5;
    for (int nRace = 1; nRace <= kRaces; ++nRace) {
        LeftoverWrite write = LeftoverWrite::Undecided;
        Race("race" + std::to_string(nRace), write);
        if (HasFatalFailure()) {
            return;
        }
        if (write != LeftoverWrite::BeforeNextBegan) {
            EXPECT_NE(write, LeftoverWrite::AfterNextBegan)
                << "the leftover opened the target after the next download began";
            EXPECT_NE(write, LeftoverWrite::Undecided)
                << "the leftover neither opened the target nor ended within "
                << kEngineWaitLimit.count() << " s";
            return;
        }
    }
    GTEST_SKIP() << "the file lock went to the leftover first in all " << kRaces << " races";
}

TEST_F(DownloadFixture, LeftoverWorkerThatFailsLateLeavesTheNextDownloadAlone) {
    constexpr UINT kThreads = 2;
    const std::string newContent = MakeContent(20'000);
    TestHttpServer failing(MakeContent(20'000), Mode::FailHeldRanges);
    TestHttpServer healthy(newContent, Mode::HoldRanges);

    TestHost first(failing.Url(), Folder(), kThreads);
    RunUntilControlsBack(first);
    ASSERT_TRUE(failing.WaitForRequests(1 + kThreads, std::chrono::seconds(30)));
    ForgetMessages(); // the first download's own error message

    TestHost second(healthy.Url(), Folder(), kThreads);
    ASSERT_NE(AfxBeginThread(ControlThreadProc, &second), nullptr);
    ASSERT_TRUE(healthy.WaitForRequests(1 + kThreads, std::chrono::seconds(30)));
    // The first download's held worker now fails, while the second download's are held.
    failing.ReleaseHeld();
    EXPECT_TRUE(::WaitForEngineThreads(std::chrono::seconds(30), static_cast<int>(1 + kThreads)));
    healthy.ReleaseHeld();

    const DownloadOutcome outcome = Finish(second);
    EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front().text;
    EXPECT_EQ(outcome.progress, "下载进度: 100%");
    EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(newContent));
}

} // namespace
