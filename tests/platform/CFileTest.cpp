// The file a download writes: nothing of it in the folder but what it is allowed to leave
// (none when unnamed, one "NAME.XXXXXX.part" while it lives when named, the kept part file),
// the old target untouched until Publish, and replaced whole by it.
#include "platform/core/CFile.h"

#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr UINT kCreate = CFile::kUnnamedPart;

// As a worker writes: at its place, whatever was written before.
void WriteAt(CFile& file, const char* pszData, LONGLONG nOffset) {
    file.WriteAt(static_cast<ULONGLONG>(nOffset), pszData, static_cast<UINT>(std::strlen(pszData)));
}

class CFileTest : public ::testing::TestWithParam<bool> {
  protected:
    CFileTest() { SetUnnamedFilesRefusedForTests(GetParam()); }
    ~CFileTest() override { SetUnnamedFilesRefusedForTests(false); }

    std::string PathIn(const std::string& name) const {
        return m_dir.path().toStdString() + "/" + name;
    }
    CString Target() const { return CString(QString::fromStdString(PathIn("file.bin"))); }
    QStringList Entries() const {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    bool IsNamed() const { return GetParam(); }

    QTemporaryDir m_dir;
};

TEST_P(CFileTest, LeavesTheFolderAsItWasUnlessPublished) {
    WriteFileBytes(PathIn("file.bin"), "old");
    {
        CFile mFile;
        ASSERT_TRUE(mFile.Open(Target(), kCreate));
        mFile.SetLength(10);
        WriteAt(mFile, "0123456789", 0);
        const QStringList during = Entries();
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

TEST_P(CFileTest, PublishReplacesTheTargetWhole) {
    WriteFileBytes(PathIn("file.bin"), "an older and longer file");
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Target(), kCreate));
    mFile.SetLength(6);
    WriteAt(mFile, "def", 3); // ranges land in any order
    WriteAt(mFile, "abc", 0);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "an older and longer file");

    mFile.Publish();

    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "abcdef");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("file.bin")});
}

TEST_P(CFileTest, PublishOverAFolderFailsAndLeavesNothing) {
    ASSERT_TRUE(QDir(QString::fromStdString(PathIn(""))).mkdir(QStringLiteral("file.bin")));
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Target(), kCreate));
    mFile.SetLength(3);
    WriteAt(mFile, "abc", 0);

    EXPECT_THROW(mFile.Publish(), CFileException);

    EXPECT_EQ(Entries(), QStringList{QStringLiteral("file.bin")});
    EXPECT_TRUE(QDir(QString::fromStdString(PathIn("file.bin"))).exists());
}

TEST_P(CFileTest, MissingFolderIsTheSystemsError) {
    CFile mFile;
    CFileException error(0);
    EXPECT_FALSE(
        mFile.Open(CString(QString::fromStdString(PathIn("missing/file.bin"))), kCreate, &error))
        << "a part file was made in a missing folder";
    EXPECT_EQ(error.OsError(), ENOENT);
}

// A part file is never reopened: a mode without modeCreate is refused, and makes nothing.
TEST_P(CFileTest, OpenWithoutCreateIsRefused) {
    CFile mFile;
    CFileException error(0);
    EXPECT_FALSE(mFile.Open(Target(), CFile::modeWrite, &error));
    EXPECT_EQ(error.OsError(), EINVAL);
    EXPECT_EQ(Entries(), QStringList());
}

TEST_P(CFileTest, CloseLeavesNothingAndCanBeRepeated) {
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Target(), kCreate));
    WriteAt(mFile, "abc", 0);

    mFile.Close();
    EXPECT_EQ(Entries(), QStringList());
    mFile.Close();
    EXPECT_EQ(Entries(), QStringList());
}

// SetLength gives the whole length even where nothing can be reserved (as holes), so that
// bytes not yet written still read as the file's.
TEST_P(CFileTest, SetLengthGivesTheLengthWithOrWithoutAReservation) {
    for (const int nReservationError : {0, EOPNOTSUPP}) {
        CFile mFile;
        ASSERT_TRUE(mFile.Open(Target(), kCreate));
        SetNextReservationErrorForTests(nReservationError);
        mFile.SetLength(6);
        SetNextReservationErrorForTests(0);
        WriteAt(mFile, "abc", 0);
        mFile.Publish();
        EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), std::string("abc\0\0\0", 6));
    }
}

TEST_P(CFileTest, FailedFlushAtPublishKeepsTheOldTarget) {
    WriteFileBytes(PathIn("file.bin"), "old");
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Target(), kCreate));
    mFile.SetLength(3);
    WriteAt(mFile, "new", 0);
    SetNextPublishErrorForTests(EIO);

    try {
        mFile.Publish();
        FAIL() << "the failed flush was not reported";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), EIO);
    }

    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "old");
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("file.bin")});
}

// Where the file system cannot reserve room, the free space is all that tells a disk too
// small before the download starts: the file would otherwise be made, sparse, and fail late.
TEST_P(CFileTest, NoRoomIsFoundWhereNothingCanBeReserved) {
    const std::uint64_t nTooMany = FreeBytesIn(CString(m_dir.path())) + (std::uint64_t{1} << 30);
    SetNextReservationErrorForTests(EOPNOTSUPP);
    try {
        CFile mFile;
        ASSERT_TRUE(mFile.Open(Target(), kCreate));
        mFile.SetLength(nTooMany);
        FAIL() << "a part file was made larger than the free space";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), ENOSPC);
    }
    SetNextReservationErrorForTests(0);
    EXPECT_EQ(Entries(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CFileTest, ::testing::Values(false, true),
                         [](const auto& testInfo) { return testInfo.param ? "Named" : "Unnamed"; });

// The kept part file: it outlives Close with its bytes, is found again by the next Open as it
// was, and one writer at a time holds it.
class KeptPartFile : public ::testing::Test {
  protected:
    static constexpr UINT kKept = CFile::kKeptPart;

    std::string PathIn(const std::string& name) const {
        return m_dir.path().toStdString() + "/" + name;
    }
    CString Target() const { return CString(QString::fromStdString(PathIn("file.bin"))); }

    QTemporaryDir m_dir;
};

TEST_F(KeptPartFile, OutlivesCloseAndIsOpenedAgainAsItWas) {
    {
        CFile mFile;
        ASSERT_TRUE(mFile.Open(Target(), kKept));
        EXPECT_EQ(mFile.GetFilePath().ToUtf8(), PathIn("file.bin.torvane.part"));
        mFile.SetLength(6);
        WriteAt(mFile, "abc", 0);
    }
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Target(), kKept));
    EXPECT_EQ(mFile.GetLength(), 6U);
    char szRead[4] = {};
    EXPECT_EQ(mFile.ReadAt(0, szRead, 3), 3U);
    EXPECT_STREQ(szRead, "abc");

    mFile.SetLength(3); // shorter: cut
    mFile.Publish();
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin")), "abc");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(PathIn("file.bin.torvane.part"))));
}

TEST_F(KeptPartFile, SecondWriterIsRefusedUntilTheFirstCloses) {
    CFile first;
    ASSERT_TRUE(first.Open(Target(), kKept));
    WriteAt(first, "first", 0);

    CFile second;
    CFileException error(0);
    EXPECT_FALSE(second.Open(Target(), kKept, &error));
    EXPECT_EQ(error.OsError(), EWOULDBLOCK);
    EXPECT_EQ(ReadFileBytes(PathIn("file.bin.torvane.part")), "first");

    first.Close();
    EXPECT_TRUE(second.Open(Target(), kKept));
}

} // namespace
