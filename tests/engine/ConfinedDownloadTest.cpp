// The engine's headless host in a confined child process, run as the program runs it: a
// folder on a file system too small for the file (a tmpfs in a private mount namespace), and
// a memory control group much smaller than the file.
#include "engine/PartRecord.h"
#include "tests/support/GeneratedFileServer.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

constexpr int kChildLimitMs = 5 * 60 * 1000;

struct ChildRun {
    bool bFinished = false;
    int nStatus = -1;
    std::string output; // standard output and error together
};

ChildRun RunChild(const QString& program, const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    ChildRun run;
    run.bFinished = child.waitForStarted() && child.waitForFinished(kChildLimitMs);
    if (!run.bFinished) {
        child.kill();
        child.waitForFinished();
    }
    run.nStatus = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = child.readAll().toStdString();
    return run;
}

QString DownloadHost() {
    return QStringLiteral(TORVANE_DOWNLOAD_HOST);
}

// Runs the host in a private mount namespace, with its folder on a tmpfs of nRoomBytes that
// already holds "large.bin". Prints what the folder holds afterwards.
constexpr const char* kSmallDiskScript = R"sh(
dir=$(mktemp -d) && mount -t tmpfs -o size="$3" torvane-test "$dir" || exit 99
printf 'keep me' > "$dir/large.bin"
"$1" "$2" "$dir" 3
status=$?
echo "entries: $(ls -A "$dir" | tr '\n' ' ')"
echo "kept: $(cat "$dir/large.bin")"
exit $status
)sh";

bool CanUnshareMounts() {
    return RunChild(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")})
               .nStatus == 0;
}

TEST(ConfinedDownload, TooLittleDiskRoomIsRefusedBeforeAnyRange) {
    if (!CanUnshareMounts()) {
        GTEST_SKIP() << "no private mount namespace here (unshare -m needs root)";
    }
    GeneratedFileServer server(8 * 1024 * 1024);

    const ChildRun run =
        RunChild(QStringLiteral("unshare"),
                 {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                  QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kSmallDiskScript),
                  QStringLiteral("sh"), DownloadHost(), QString::fromStdString(server.Url()),
                  QStringLiteral("4m")});

    ASSERT_TRUE(run.bFinished) << run.output;
    EXPECT_EQ(run.nStatus, 1) << run.output;
    // The box's text with its reason, and the engine's own line with the address.
    EXPECT_NE(run.output.find("下载过程中遇到错误！ 磁盘空间不足：需要 8388608 字节，可用 "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("torvane: " + server.Url() + ": 磁盘空间不足：需要 8388608 字节"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("entries: large.bin \n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("kept: keep me\n"), std::string::npos) << run.output;
    EXPECT_TRUE(server.SortedRanges().empty());
}

// The part file an earlier download of url left at path, as the engine writes it: the first
// nKept bytes of the generated file of nSize bytes, the room of the rest already held
// (zeros), and the record after them that claims the kept bytes.
void WriteKeptPart(const std::string& path, const std::string& url, std::uint64_t nSize,
                   std::uint64_t nKept, const std::string& etag) {
    std::string part = GeneratedBytes(0, static_cast<std::size_t>(nKept));
    part.resize(static_cast<std::size_t>(nSize + kRecordTrailerBytes), '\0');
    const PartRecord record{CString(QString::fromStdString(url)),
                            nSize,
                            CString(QString::fromStdString(etag)),
                            {{0, nKept - 1}}};
    const QByteArray slot = EncodeRecordSlot(record, 1);
    part.replace(static_cast<std::size_t>(nSize) + kRecordSlotBytes,
                 static_cast<std::size_t>(slot.size()), slot.constData(),
                 static_cast<std::size_t>(slot.size()));
    WriteFileBytes(path, part);
}

// Runs the host in a private mount namespace, with its folder on a tmpfs of nRoomBytes that
// holds a copy of the part file given, and copies what the download made out of it.
constexpr const char* kContinueOnSmallDiskScript = R"sh(
dir=$(mktemp -d) && mount -t tmpfs -o size="$3" torvane-test "$dir" || exit 99
cat "$4" > "$dir/large.bin.torvane.part" || exit 98
"$1" "$2" "$dir" 3
status=$?
echo "entries: $(ls -A "$dir" | tr '\n' ' ')"
if [ $status -eq 0 ]; then cat "$dir/large.bin" > "$5"; fi
exit $status
)sh";

// A continued download needs room only for what is still missing: its part file holds the
// room of the whole file already, and a disk without room for the whole file again (8 MiB
// of a 10 MiB tmpfs taken by the part file) still takes the rest.
TEST(ConfinedDownload, ContinuationNeedsRoomOnlyForWhatIsMissing) {
    if (!CanUnshareMounts()) {
        GTEST_SKIP() << "no private mount namespace here (unshare -m needs root)";
    }
    constexpr std::uint64_t kSize = 8 * 1024 * 1024;
    const std::string etag = "\"generated-8m\"";
    GeneratedFileServer server(kSize, etag);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string part = folder.filePath(QStringLiteral("earlier.part")).toStdString();
    const std::string result = folder.filePath(QStringLiteral("large.bin")).toStdString();
    WriteKeptPart(part, server.Url(), kSize, kSize / 2, etag);

    const ChildRun run =
        RunChild(QStringLiteral("unshare"),
                 {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                  QStringLiteral("sh"), QStringLiteral("-c"),
                  QString::fromLatin1(kContinueOnSmallDiskScript), QStringLiteral("sh"),
                  DownloadHost(), QString::fromStdString(server.Url()), QStringLiteral("10m"),
                  QString::fromStdString(part), QString::fromStdString(result)});

    ASSERT_TRUE(run.bFinished) << run.output;
    EXPECT_EQ(run.nStatus, 0) << run.output;
    EXPECT_NE(run.output.find("entries: large.bin \n"), std::string::npos) << run.output;
    EXPECT_EQ(FirstWrongByte(result, kSize), std::nullopt);
    for (const std::string& range : server.SortedRanges()) {
        unsigned long long nFirst = 0;
        ASSERT_EQ(std::sscanf(range.c_str(), "bytes=%llu-", &nFirst), 1) << range;
        EXPECT_GE(nFirst, kSize / 2) << "a kept byte was asked again: " << range;
    }
}

// A memory control group of the machine's (version 2, or version 1's memory hierarchy) made
// for one test and removed with it; not usable when the machine offers none to this user.
class MemoryGroup {
  public:
    explicit MemoryGroup(std::uint64_t nLimitBytes) {
        const QString name = QStringLiteral("torvane-test-%1").arg(::getpid());
        const bool bV2 = QFile(QStringLiteral("/sys/fs/cgroup/cgroup.controllers")).exists();
        const QString root =
            bV2 ? QStringLiteral("/sys/fs/cgroup") : QStringLiteral("/sys/fs/cgroup/memory");
        if (!QDir(root).mkdir(name)) {
            return;
        }
        m_path = root + QLatin1Char('/') + name;
        const QByteArray limit = QByteArray::number(static_cast<qulonglong>(nLimitBytes));
        m_bUsable = bV2 ? Write(QStringLiteral("memory.max"), limit) &&
                              Write(QStringLiteral("memory.swap.max"), "0")
                        : Write(QStringLiteral("memory.limit_in_bytes"), limit);
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;
    ~MemoryGroup() {
        if (!m_path.isEmpty()) {
            QDir().rmdir(m_path);
        }
    }

    bool IsUsable() const { return m_bUsable; }
    QString Path() const { return m_path; }

  private:
    bool Write(const QString& file, const QByteArray& value) const {
        QFile control(m_path + QLatin1Char('/') + file);
        return control.open(QIODevice::WriteOnly) && control.write(value) == value.size();
    }

    QString m_path;
    bool m_bUsable = false;
};

// Joins the group given first, then becomes the host with the rest.
constexpr const char* kInGroupScript = R"sh(echo $$ > "$1/cgroup.procs" || exit 99
shift
exec "$@"
)sh";

TEST(ConfinedDownload, FileFourTimesTheMemoryAllowedArrivesWhole) {
    constexpr std::uint64_t kLimit = 256 * 1024 * 1024;
    constexpr std::uint64_t kSize = 4 * kLimit;
    const MemoryGroup group(kLimit);
    if (!group.IsUsable()) {
        GTEST_SKIP() << "no memory control group can be made here";
    }
    GeneratedFileServer server(kSize);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    const ChildRun run =
        RunChild(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QString::fromLatin1(kInGroupScript), QStringLiteral("sh"),
                  group.Path(), DownloadHost(), QString::fromStdString(server.Url()), folder.path(),
                  QStringLiteral("10")});

    ASSERT_TRUE(run.bFinished) << run.output;
    EXPECT_EQ(run.nStatus, 0) << "killed or failed: " << run.output;
    const std::string path = folder.filePath(QStringLiteral("large.bin")).toStdString();
    EXPECT_EQ(FirstWrongByte(path, kSize), std::nullopt);
}

} // namespace
