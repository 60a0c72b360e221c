// The file a download writes: nothing of it in the folder but what it is allowed to leave
// (none when unnamed, one "NAME.XXXXXX.part" while it lives when named), the old target
// untouched until Publish, and replaced whole by it.
#include "platform/core/PartFile.h"

#include "platform/core/FileException.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// The bool parameter picks the kind of part file: true makes unnamed files refused, so PartFile
// has to use a named one. That switch lives outside the fixture, so the destructor turns it off
// again, or the refusal would carry over into later tests in the same process.
class PartFileTest : public ::testing::TestWithParam<bool> {
  protected:
    PartFileTest() { SetUnnamedFilesRefusedForTests(GetParam()); }
    ~PartFileTest() override { SetUnnamedFilesRefusedForTests(false); }

    std::string PathIn(const std::string& name) const {
        return m_dir.path().toStdString() + "/" + name;
    }
    CString Target() const { return CString(QString::fromStdString(PathIn("file.bin"))); }
    // Hidden and system entries are listed too, so a leftover part file cannot escape the checks
    // by its name or type.
    QStringList Entries() const {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    bool IsNamed() const { return GetParam(); }

    QTemporaryDir m_dir;
};

TEST_P(PartFileTest, LeavesTheFolderAsItWasUnlessPublished) {
    WriteFileBytes(PathIn("file.bin"), "old");
    {
        // The inner block ends this object's life without a Publish, so the checks after it see
        // what the destructor leaves.
        PartFile partFile(Target(), 10);
        partFile.WriteAt("0123456789", 10, 0);
        const QStringList during = Entries();
        // Named, the folder holds the target and the part file, 2 entries; unnamed, the target
        // alone.
        ASSERT_EQ(during.size(), IsNamed() ? 2 : 1) << during.join(' ').toStdString();
        if (IsNamed()) {
            const QString part = during.at(during.at(0) == "file.bin" ? 1 : 0);
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^file\\.bin\\.[A-Za-z0-9]{6}\\.part$"))
                            .match(part)
                            .hasMatch())
                << part.toStdString();
        }
    }
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("file.bin")});
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "old");
}

TEST_P(PartFileTest, PublishReplacesTheTargetWhole) {
    WriteFileBytes(PathIn("file.bin"), "an older and longer file");
    PartFile partFile(Target(), 6);
    // "def" at offset 3 and then "abc" at offset 0 make "abcdef". The old text is longer than
    // these 6 bytes, so a target overwritten in place would show its tail.
    partFile.WriteAt("def", 3, 3); // ranges land in any order
    partFile.WriteAt("abc", 3, 0);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "an older and longer file");

    partFile.Publish();

    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "abcdef");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("file.bin")});
}

TEST_P(PartFileTest, PublishOverAFolderFailsAndLeavesNothing) {
    // A folder under the target's name is something a file cannot replace, which makes Publish
    // fail.
    ASSERT_TRUE(QDir(QString::fromStdString(PathIn(""))).mkdir(QStringLiteral("file.bin")));
    PartFile partFile(Target(), 3);
    partFile.WriteAt("abc", 3, 0);

    EXPECT_THROW(partFile.Publish(), CFileException);

    // partFile is still alive here, so the failed Publish itself must have removed any part name,
    // not the destructor.
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("file.bin")});
    EXPECT_TRUE(QDir(QString::fromStdString(PathIn("file.bin"))).exists());
}

TEST_P(PartFileTest, MissingFolderIsTheSystemsError) {
    try {
        PartFile partFile(CString(QString::fromStdString(PathIn("missing/file.bin"))), 3);
        FAIL() << "a part file was made in a missing folder";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), ENOENT);
    }
}

TEST_P(PartFileTest, FailedCloseAtPublishKeepsTheOldTarget) {
    WriteFileBytes(PathIn("file.bin"), "old");
    PartFile partFile(Target(), 3);
    partFile.WriteAt("new", 3, 0);
    // Set only now, after the writes, so that the close inside Publish is the one that takes the
    // error.
    SetNextCloseErrorForTests(EIO);

    try {
        partFile.Publish();
        FAIL() << "the failed close was not reported";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), EIO);
    }

    // The old bytes survive only if the close is checked before the target is replaced.
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "old");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("file.bin")});
}

// Where the file system cannot reserve room, the free space is all that tells a disk too
// small before the download starts: the file would otherwise be made, sparse, and fail late.
TEST_P(PartFileTest, NoRoomIsFoundWhereNothingCanBeReserved) {
    // One GiB beyond the free space keeps the size too large even if some space is freed
    // meanwhile.
    const std::uint64_t nTooMany = FreeBytesIn(CString(m_dir.path())) + (std::uint64_t{1} << 30);
    SetNextReservationErrorForTests(EOPNOTSUPP);
    try {
        PartFile partFile(Target(), nTooMany);
        FAIL() << "a part file was made larger than the free space";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), ENOSPC);
    }
    // An error that no reservation has used up would otherwise strike the next test's file.
    SetNextReservationErrorForTests(0);
    EXPECT_EQ(Entries(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PartFileTest, ::testing::Values(false, true),
                         [](const auto& testInfo) { return testInfo.param ? "Named" : "Unnamed"; });

} // namespace
