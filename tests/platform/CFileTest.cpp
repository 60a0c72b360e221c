// CFile over a POSIX descriptor: creation, length, positioned writes, and failures thrown
// as CFileException, a failing close included.
#include "platform/core/CFile.h"
#include "platform/core/FileException.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CString Path(const std::string& path) {
    return CString(QString::fromStdString(path));
}

class CFileTest : public ::testing::Test {
  protected:
    std::string PathIn(const char* name) const { return m_dir.path().toStdString() + "/" + name; }

    QTemporaryDir m_dir;
};

TEST_F(CFileTest, CreatesZeroFilledFileAndWritesAtOffsets) {
    const std::string path = PathIn("f");
    { std::ofstream(path) << "previous, longer content"; }
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Path(path), CFile::modeCreate | CFile::modeWrite));
    mFile.SetLength(8);
    mFile.Close();

    ASSERT_TRUE(mFile.Open(Path(path), CFile::modeWrite));
    EXPECT_EQ(mFile.Seek(5, CFile::begin), 5u);
    mFile.Write("abc", 3);
    mFile.Seek(1, CFile::begin);
    mFile.Write("Z", 1);
    mFile.Close();

    EXPECT_EQ(ReadFileBytes(path), std::string("\0Z\0\0\0abc", 8));
}

TEST_F(CFileTest, OpenWithoutCreateNeedsAnExistingFile) {
    CFile mFile;
    EXPECT_FALSE(mFile.Open(Path(PathIn("absent")), CFile::modeWrite));
    EXPECT_FALSE(mFile.Open(Path(PathIn("no/such/dir")), CFile::modeCreate | CFile::modeWrite));
    EXPECT_FALSE(
        mFile.Open(Path(m_dir.path().toStdString() + "/"), CFile::modeCreate | CFile::modeWrite));
}

TEST_F(CFileTest, FailedWriteThrows) {
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Path("/dev/full"), CFile::modeWrite));
    try {
        mFile.Write("x", 1);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), ENOSPC);
    }
}

TEST_F(CFileTest, FailedSeekAndSetLengthThrow) {
    const std::string fifo = PathIn("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Path(fifo), CFile::modeWrite));
    EXPECT_THROW(mFile.Seek(4, CFile::begin), CFileException);
    EXPECT_THROW(mFile.SetLength(4), CFileException);
    mFile.Close();
    ::close(reader);
}

// The descriptor this process holds open on path, found through /proc/self/fd; -1 if none.
int DescriptorOf(const std::string& path) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == QString::fromStdString(path)) {
            return name.toInt();
        }
    }
    return -1;
}

// Close must pass on what close() says, not assume the data arrived.
TEST_F(CFileTest, CloseReportsTheSystemsError) {
    const std::string path = PathIn("f");
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Path(path), CFile::modeCreate | CFile::modeWrite));
    const int fd = DescriptorOf(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::close(fd), 0); // behind the object's back: its own close now fails
    try {
        mFile.Close();
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), EBADF);
    }
    EXPECT_NO_THROW(mFile.Close()); // nothing is held any more
}

class CloseErrors : public CFileTest, public ::testing::WithParamInterface<int> {};

// Network and FUSE file systems report a failed write only at close: the error reaches the
// caller once, and the descriptor is given back all the same.
TEST_P(CloseErrors, ReachTheCallerOnce) {
    const std::string path = PathIn("f");
    CFile mFile;
    ASSERT_TRUE(mFile.Open(Path(path), CFile::modeCreate | CFile::modeWrite));
    mFile.Write("abc", 3);
    SetNextCloseErrorForTests(GetParam());
    try {
        mFile.Close();
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.OsError(), GetParam());
    }
    EXPECT_EQ(DescriptorOf(path), -1);
    ASSERT_TRUE(mFile.Open(Path(path), CFile::modeWrite));
    EXPECT_NO_THROW(mFile.Close());
    EXPECT_EQ(ReadFileBytes(path), "abc");
}

INSTANTIATE_TEST_SUITE_P(Errors, CloseErrors, ::testing::Values(EIO, ENOSPC, EDQUOT));

} // namespace
