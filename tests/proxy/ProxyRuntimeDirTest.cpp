// Where the copies of the program keep their keeper's socket and the proxy's configuration:
// the runtime folder only when it is the user's own, private and no link, else a private
// folder in /tmp, else one in the user's cache when another user has taken the /tmp name.
// The tests run as root and play another user by giving folders and files to uid 54321.
#include "platform/proxy/ProxyRuntimeDir.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kStranger = 54321;

enum class Runtime { Private, Missing, Unset, Foreign, Shared1777, Symlink, File };
enum class Chosen { Runtime, Tmp, Cache, None };

struct FolderCase {
    const char* name;
    Runtime runtime;
    uid_t user;       // the user asking; the tests' own (root), or the stranger
    bool bTmpTaken;   // /tmp's torvane-<uid> made first by another user
    bool bCacheTaken; // the cache's folder too
    Chosen chosen;
};

class RuntimeFolders : public ::testing::TestWithParam<FolderCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        for (const char* name : {"runtime-target", "tmp", "cache"}) {
            ASSERT_EQ(::mkdir(Path(name).c_str(), 0700), 0);
        }
        m_places = {Path("runtime"), Path("tmp"), Path("cache")};
    }

    std::string Path(const std::string& name) const {
        return m_root.filePath(QString::fromStdString(name)).toStdString();
    }

    // A folder of mode 0700 given to owner.
    static void MakeFolder(const std::string& path, uid_t owner) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    }

    void MakeRuntime(Runtime runtime, uid_t user) {
        const std::string& path = m_places.strRuntime;
        switch (runtime) {
        case Runtime::Private:
            return MakeFolder(path, user);
        case Runtime::Missing:
            return;
        case Runtime::Unset:
            m_places.strRuntime.clear();
            return;
        case Runtime::Foreign: // root's for a user, a user's for root
            return MakeFolder(path, user == 0 ? kStranger : 0);
        case Runtime::Shared1777:
            MakeFolder(path, user);
            ASSERT_EQ(::chmod(path.c_str(), 01777), 0);
            return;
        case Runtime::Symlink:
            ASSERT_EQ(::chown(Path("runtime-target").c_str(), user, user), 0);
            ASSERT_EQ(::symlink(Path("runtime-target").c_str(), path.c_str()), 0);
            return;
        case Runtime::File:
            WriteFileBytes(path, "");
            return;
        }
    }

    QTemporaryDir m_root;
    RuntimeDirPlaces m_places;
};

TEST_P(RuntimeFolders, AreUsedOnlyWhenPrivateToTheUser) {
    const FolderCase& row = GetParam();
    const std::string tmpFolder = Path("tmp/torvane-" + std::to_string(row.user));
    char szHost[256] = {};
    ASSERT_EQ(::gethostname(szHost, sizeof szHost - 1), 0);
    const std::string cacheFolder = Path("cache/torvane-" + std::string(szHost));
    MakeRuntime(row.runtime, row.user);
    // The user's own fallbacks are made by the function itself when they are missing;
    // those of the stranger are made here, as its own process would have made them.
    if (row.bTmpTaken || row.user != ::getuid()) {
        MakeFolder(tmpFolder, row.bTmpTaken ? kStranger + 1 : row.user);
    }
    if (row.bCacheTaken) {
        MakeFolder(cacheFolder, kStranger + 1);
    }
    std::string strError;
    const std::optional<std::string> chosen = ProxyRuntimeDirAmong(m_places, row.user, strError);
    switch (row.chosen) {
    case Chosen::Runtime:
        EXPECT_EQ(chosen, m_places.strRuntime) << strError;
        break;
    case Chosen::Tmp:
        EXPECT_EQ(chosen, tmpFolder) << strError;
        break;
    case Chosen::Cache:
        EXPECT_EQ(chosen, cacheFolder) << strError;
        break;
    case Chosen::None:
        EXPECT_EQ(chosen, std::nullopt);
        EXPECT_NE(strError.find("no private folder for the proxy's files"), std::string::npos)
            << strError;
        return;
    }
    struct stat info {};
    ASSERT_TRUE(chosen && ::lstat(chosen->c_str(), &info) == 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << *chosen;
    EXPECT_EQ(info.st_uid, row.user) << *chosen;
}

const uid_t kSelf = ::getuid();

INSTANTIATE_TEST_SUITE_P(
    Folders, RuntimeFolders,
    ::testing::Values(
        FolderCase{"Private", Runtime::Private, kSelf, false, false, Chosen::Runtime},
        FolderCase{"Missing", Runtime::Missing, kSelf, false, false, Chosen::Tmp},
        FolderCase{"Unset", Runtime::Unset, kSelf, false, false, Chosen::Tmp},
        FolderCase{"RootsCopyAfterSuWithoutDash", Runtime::Foreign, kSelf, false, false,
                   Chosen::Tmp},
        FolderCase{"RootsFolderForAUser", Runtime::Foreign, kStranger, false, false, Chosen::Tmp},
        FolderCase{"Mode1777", Runtime::Shared1777, kSelf, false, false, Chosen::Tmp},
        FolderCase{"Symlink", Runtime::Symlink, kSelf, false, false, Chosen::Tmp},
        FolderCase{"NotAFolder", Runtime::File, kSelf, false, false, Chosen::Tmp},
        FolderCase{"TmpNameTakenByAnotherUser", Runtime::Unset, kSelf, true, false, Chosen::Cache},
        FolderCase{"EverythingTaken", Runtime::Foreign, kStranger, true, true, Chosen::None}),
    [](const ::testing::TestParamInfo<FolderCase>& param) { return param.param.name; });

} // namespace
