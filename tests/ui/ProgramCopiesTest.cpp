// Copies of the real program sharing the proxy they bring up, as a person opens several
// windows: the proxy answers while any copy runs, whichever copy ends first and however it
// ends; a proxy that dies is brought back before the next download and leaves no zombie;
// copies started together bring up one proxy between them, and none is left once they have
// all ended. Each test uses a free port of its own. Runs under xvfb-run.
#include "tests/proxy/ProjectProxyConfig.h"
#include "tests/support/ListeningProcesses.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ProcessParent.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/ProgramCopy.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <memory>

namespace {

constexpr std::chrono::seconds kDownloadLimit{20};
// The keeper looks for running copies four times a second and stops tinyproxy within 2 s.
constexpr std::chrono::seconds kProxyGoneLimit{5};
constexpr int kRounds = 10;

// The children of parent that have ended and that it has not reaped.
std::vector<pid_t> ZombieChildren(pid_t parent) {
    std::vector<pid_t> zombies;
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir("/proc"), ::closedir);
    while (processes) {
        const dirent* entry = ::readdir(processes.get());
        if (entry == nullptr) {
            break;
        }
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        const std::optional<ProcessStat> stat = pid > 0 ? ReadProcessStat(pid) : std::nullopt;
        if (stat && stat->parent == parent && stat->state == 'Z') {
            zombies.push_back(pid);
        }
    }
    return zombies;
}

// Waits until the process has ended and been reaped by its parent.
bool ReapedWithin(pid_t pid, std::chrono::milliseconds limit) {
    return WaitUntil([pid] { return !ReadProcessStat(pid); }, limit, std::chrono::milliseconds(20));
}

// Waits until path holds exactly content, as it does once a download has ended well.
bool HoldsWithin(const QString& path, const std::string& content, std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
            std::ifstream in(path.toStdString(), std::ios::binary);
            return std::string{std::istreambuf_iterator<char>(in), {}} == content;
        },
        limit, std::chrono::milliseconds(50));
}

QByteArray Listed(const std::vector<pid_t>& pids) {
    QByteArray text;
    for (const pid_t pid : pids) {
        text += " " + QByteArray::number(pid);
    }
    return text;
}

// One free port with the program's proxy configuration moved to it, a server, and a
// folder per download.
class Bench {
  public:
    explicit Bench(TestHttpServer::Mode mode = TestHttpServer::Mode::Normal)
        : m_content(MakeContent(300 * 1024)), m_server(m_content, mode), m_port(FreeLoopbackPort()),
          m_strConfig(WriteProjectProxyConfig(m_dir.path().toStdString(), m_port)) {}

    std::unique_ptr<ProgramCopy> StartCopy() const {
        return std::make_unique<ProgramCopy>(m_port, m_strConfig);
    }
    // A new empty folder for one download, and the file it must end with there.
    QString NewFolder() {
        const QString folder = m_dir.path() + "/download" + QString::number(++m_nFolders);
        QDir().mkpath(folder);
        return folder;
    }
    static QString Target(const QString& folder) { return folder + "/file.bin"; }

    bool Download(ProgramCopy& copy, int nThreads, QString& folder) {
        folder = NewFolder();
        return copy.StartDownload(m_server.Url("/file.bin"), folder, nThreads);
    }
    bool Exact(const QString& folder) const {
        return HoldsWithin(Target(folder), m_content, kDownloadLimit);
    }

    TestHttpServer& Server() { return m_server; }
    std::uint16_t Port() const { return m_port; }

  private:
    QTemporaryDir m_dir;
    const std::string m_content;
    TestHttpServer m_server;
    const std::uint16_t m_port;
    const std::string m_strConfig;
    int m_nFolders = 0;
};

} // namespace

class ProgramCopiesTest : public QObject {
    Q_OBJECT

  private slots:
    void firstCopyEndsWhileSecondDownloads_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("closed") << false;
        QTest::newRow("killed with SIGKILL") << true;
    }

    // The first copy brings up the proxy; the second is mid-download through it when the
    // first ends. The second's download, and its next, must end exact.
    void firstCopyEndsWhileSecondDownloads() {
        QFETCH(bool, killed);
        Bench bench(TestHttpServer::Mode::HoldRanges);
        const auto first = bench.StartCopy();
        QVERIFY(first->WaitForWindow());
        const auto second = bench.StartCopy();
        QVERIFY(second->WaitForWindow());
        QString folder;
        QVERIFY(bench.Download(*second, 3, folder));
        // The size, then the ranges, which the server holds: the download is under way.
        QVERIFY2(bench.Server().WaitForRequests(3, kDownloadLimit), "the download did not begin");
        if (killed) {
            first->Kill();
        } else {
            QVERIFY(first->Close());
        }
        bench.Server().ReleaseHeld();
        QVERIFY2(bench.Exact(folder), "the second copy's download did not end exact");
        QVERIFY(bench.Download(*second, 4, folder));
        QVERIFY2(bench.Exact(folder), "the second copy's next download did not end exact");

        QVERIFY(second->Close());
        QVERIFY2(LoopbackPortFreedWithin(bench.Port(), kProxyGoneLimit),
                 "the proxy outlived the last copy");
    }

    // The proxy killed under a running copy is reaped at once, and the next download brings
    // it back.
    void killedProxyComesBackWithoutZombie() {
        Bench bench;
        const auto copy = bench.StartCopy();
        QVERIFY(copy->WaitForWindow());
        const std::vector<pid_t> proxies = ProcessesListeningOnLoopback(bench.Port());
        QCOMPARE(proxies.size(), std::size_t{1});
        QCOMPARE(::kill(proxies.front(), SIGKILL), 0);
        QVERIFY2(ReapedWithin(proxies.front(), kProxyGoneLimit),
                 "the killed proxy was left a zombie");

        QString folder;
        QVERIFY(bench.Download(*copy, 3, folder));
        QVERIFY2(bench.Exact(folder), "the download after the proxy died did not end exact");
        const std::vector<pid_t> zombies = ZombieChildren(static_cast<pid_t>(copy->Pid()));
        QVERIFY2(zombies.empty(), "zombies under the copy:" + Listed(zombies));
        QCOMPARE(ProcessesListeningOnLoopback(bench.Port()).size(), std::size_t{1});

        QVERIFY(copy->Close());
        QVERIFY2(LoopbackPortFreedWithin(bench.Port(), kProxyGoneLimit),
                 "the proxy outlived the last copy");
    }

    // Two copies started at the same moment, again and again: one proxy between them, no
    // zombie under either, both downloads exact, and no proxy once both have ended.
    void copiesStartedTogetherShareOneProxy() {
        Bench bench;
        for (int round = 1; round <= kRounds; ++round) {
            const QByteArray where = "round " + QByteArray::number(round);
            const std::unique_ptr<ProgramCopy> copies[] = {bench.StartCopy(), bench.StartCopy()};
            QString folders[2];
            // Both shown before typing: a window that comes up takes the keyboard's focus.
            for (const auto& copy : copies) {
                QVERIFY2(copy->WaitForWindow(), where);
            }
            for (int i = 0; i < 2; ++i) {
                QVERIFY2(bench.Download(*copies[i], 2 + i, folders[i]), where);
            }
            for (int i = 0; i < 2; ++i) {
                QVERIFY2(bench.Exact(folders[i]),
                         where +
                             ": a download did not end exact; the copy said: " + copies[i]->Said());
                const std::vector<pid_t> zombies =
                    ZombieChildren(static_cast<pid_t>(copies[i]->Pid()));
                QVERIFY2(zombies.empty(), where + ": zombies under a copy:" + Listed(zombies));
            }
            const std::vector<pid_t> proxies = ProcessesListeningOnLoopback(bench.Port());
            QVERIFY2(proxies.size() == 1, where + ": listening:" + Listed(proxies));
            for (const auto& copy : copies) {
                QVERIFY2(copy->Close(), where);
                // The copy that lost the race uses the winner's proxy without a word.
                QVERIFY2(!copy->Said().contains("could not start"), where + ": " + copy->Said());
            }
            QVERIFY2(LoopbackPortFreedWithin(bench.Port(), kProxyGoneLimit),
                     where + ": the proxy outlived both copies");
        }
    }
};

QTEST_GUILESS_MAIN(ProgramCopiesTest)
#include "ProgramCopiesTest.moc"
