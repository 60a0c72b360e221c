// The configuration the keeper starts its tinyproxy with: a copy of the installed one with
// lines added that only the user can read, in a directory of its own under $XDG_RUNTIME_DIR,
// gone with the object, and with a killed keeper's next start.
#include "platform/proxy/TinyproxyConfigFile.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kBase[] = "Port 8888\nListen 127.0.0.1"; // no line break at the end
constexpr std::uint16_t kPort = 8888;

// A umask held for one scope: the process's, so only for single-threaded tests.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_saved); }

  private:
    mode_t m_saved;
};

class TinyproxyConfigFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtimeDir.isValid());
        ASSERT_TRUE(m_baseDir.isValid());
        WriteFileBytes(BasePath(), kBase);
    }

    std::string BasePath() const { return m_baseDir.filePath("tinyproxy.conf").toStdString(); }
    QStringList RuntimeEntries() const {
        return QDir(m_runtimeDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_runtimeDir;
    QTemporaryDir m_baseDir;
    const ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtimeDir.path().toStdString()};
};

TEST_F(TinyproxyConfigFileTest, WritesACopyOnlyTheUserCanReadAndRemovesIt) {
    std::string path;
    std::string dir;
    {
        // A umask that would leave the file unreadable to tinyproxy, its directory closed to
        // the user, and both open to others.
        const ScopedUmask umask(0272);
        const TinyproxyConfigFile config(
            BasePath(), {"Upstream none \"example.com\"", "Upstream http alice:pw@proxy:1"}, kPort);
        ASSERT_EQ(config.Problem(), "");
        path = config.Path();
        dir = path.substr(0, path.rfind('/'));
        EXPECT_EQ(dir.rfind(m_runtimeDir.path().toStdString() + "/torvane-proxy-8888-", 0), 0u)
            << path;

        struct stat file {};
        struct stat folder {};
        ASSERT_EQ(::lstat(path.c_str(), &file), 0) << path;
        ASSERT_EQ(::lstat(dir.c_str(), &folder), 0) << dir;
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        EXPECT_EQ(file.st_uid, ::getuid());
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(ReadFileBytes(path), std::string(kBase) +
                                           "\n# Added at start: the secret asked for, and "
                                           "the proxy the user's environment names\n"
                                           "Upstream none \"example.com\"\n"
                                           "Upstream http alice:pw@proxy:1\n");
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << path << " outlived its object";
    EXPECT_TRUE(RuntimeEntries().isEmpty()) << RuntimeEntries().join(", ").toStdString();
}

TEST_F(TinyproxyConfigFileTest, SaysWhenTheInstalledOneCannotBeRead) {
    const std::string missing = m_baseDir.filePath("missing.conf").toStdString();
    const TinyproxyConfigFile config(missing, {"Upstream http proxy:1"}, kPort);
    EXPECT_EQ(config.Path(), "");
    EXPECT_EQ(config.Problem(), "cannot read " + missing + ": No such file or directory");
    EXPECT_TRUE(RuntimeEntries().isEmpty()) << RuntimeEntries().join(", ").toStdString();
}

// A keeper killed while its tinyproxy started leaves its copy: the next start for that port
// removes it, and leaves those of the proxies on other ports, which may be starting now.
TEST_F(TinyproxyConfigFileTest, LeftoversOfThePortAreRemoved) {
    const QDir runtime(m_runtimeDir.path());
    for (const char* name : {"torvane-proxy-8888-a1B2c3", "torvane-proxy-9999-a1B2c3"}) {
        ASSERT_EQ(::mkdir(runtime.filePath(name).toStdString().c_str(), 0700), 0); // as mkdtemp
        WriteFileBytes(runtime.filePath(name).toStdString() + "/tinyproxy.conf", "BasicAuth x y");
    }
    WriteFileBytes(runtime.filePath("torvane-proxy-8888.sock").toStdString(), "");
    TinyproxyConfigFile::RemoveLeftovers(kPort);
    EXPECT_EQ(RuntimeEntries(),
              QStringList({"torvane-proxy-8888.sock", "torvane-proxy-9999-a1B2c3"}));
}

} // namespace
