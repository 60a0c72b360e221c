#include "platform/core/CFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the umask, as for any new file
constexpr int kNameTries = 100;
constexpr char kKeptPartSuffix[] = ".torvane.part";

std::atomic<bool> g_bUnnamedRefused{false};
// The errors the next reservation, write and close report, set by tests; 0 for none.
std::atomic<int> g_nNextReservationError{0};
std::atomic<int> g_nNextWriteError{0};
std::atomic<int> g_nNextPublishError{0};

constexpr ULONGLONG kBlockBytes = 512; // the unit of st_blocks

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype nSlash = path.lastIndexOf('/');
    if (nSlash < 0) {
        return QByteArrayLiteral(".");
    }
    return nSlash == 0 ? QByteArrayLiteral("/") : path.first(nSlash);
}

// "NAME.XXXXXX.part" beside the target, with six random letters and digits.
QByteArray PartName(const QByteArray& target) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i) {
        name += kLetters[pick(random)];
    }
    return name + ".part";
}

// The name's last part is longer than the folder takes.
bool IsNameTooLong(const QByteArray& path) {
    const QByteArray folder = FolderOf(path);
    const long nNameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return nNameMax > 0 && path.size() - folder.size() - 1 > nNameMax;
}

// Why a kept part file found in the folder may not be used: 0 when it is a regular file of
// this user with one link.
int RefusalOfFound(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    if (info.st_uid != ::geteuid()) {
        return EPERM;
    }
    return info.st_nlink == 1 ? 0 : EMLINK;
}

// The file systems that have no unnamed files say so with one of these.
bool IsUnnamedFileRefusal(int nError) {
    return nError == EOPNOTSUPP || nError == EISDIR || nError == EINVAL;
}

int OpenRetrying(const char* pszPath, int flags) {
    int fd = -1;
    do {
        fd = ::open(pszPath, flags, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Links an unnamed file into the folder under a fresh part name; returns that name.
QByteArray LinkUnderPartName(int fd, const QByteArray& target) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int i = 0; i < kNameTries; ++i) {
        const QByteArray name = PartName(target);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            return name;
        }
        if (errno != EEXIST) {
            throw CFileException(errno);
        }
    }
    throw CFileException(EEXIST);
}

// fallocate of the first nSize bytes, or the error a test asked for.
int Allocate(int fd, ULONGLONG nSize) {
    if (const int nInjected = g_nNextReservationError.exchange(0); nInjected != 0) {
        errno = nInjected;
        return -1;
    }
    int result = 0;
    do {
        result = ::fallocate(fd, 0, 0, static_cast<off_t>(nSize));
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

CFile::~CFile() {
    Close();
}

bool CFile::Open(const CString& strTarget, UINT nOpenFlags, CFileException* pError) {
    try {
        if (nOpenFlags != kKeptPart && nOpenFlags != kUnnamedPart) {
            throw CFileException(EINVAL);
        }
        m_target = strTarget.ToQString().toLocal8Bit();
        m_bPublished = false;
        if (nOpenFlags == kKeptPart) {
            OpenKept();
        } else {
            Create();
        }
        return true;
    } catch (const CFileException& e) {
        Close();
        if (pError != nullptr) {
            *pError = e;
        }
        return false;
    }
}

void CFile::OpenKept() {
    const QByteArray name = m_target + kKeptPartSuffix;
    if (IsNameTooLong(m_target) || IsNameTooLong(name)) {
        throw CFileException(ENAMETOOLONG);
    }
    // Non-blocking, so that a FIFO found there cannot hold the open.
    m_fd = OpenRetrying(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        throw CFileException(errno);
    }
    struct stat info {};
    if (::fstat(m_fd, &info) < 0) {
        throw CFileException(errno);
    }
    if (const int nRefusal = RefusalOfFound(info); nRefusal != 0) {
        throw CFileException(nRefusal);
    }
    if (::fcntl(m_fd, F_SETFL, 0) < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) < 0) {
        throw CFileException(errno);
    }
    m_named = name;
    m_bKept = true;
}

void CFile::Create() {
    // An unnamed file takes no name: one the folder would refuse must be found now, not at
    // the end of the download.
    if (IsNameTooLong(m_target)) {
        throw CFileException(ENAMETOOLONG);
    }
    const QByteArray folder = FolderOf(m_target);
    if (!g_bUnnamedRefused) {
        m_fd = OpenRetrying(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC);
        if (m_fd < 0 && !IsUnnamedFileRefusal(errno)) {
            throw CFileException(errno);
        }
    }
    if (m_fd < 0) {
        OpenNamed();
    }
}

void CFile::Close() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_named.isEmpty() && !m_bPublished && !m_bKept) {
        ::unlink(m_named.constData());
    }
    m_named.clear();
    m_bKept = false;
}

CString CFile::GetFilePath() const {
    return m_bKept ? CString(QString::fromLocal8Bit(m_named)) : CString();
}

CString CFile::KeptPartPath(const CString& strTarget) {
    return CString(strTarget.ToQString() + QLatin1String(kKeptPartSuffix));
}

ULONGLONG CFile::GetLength() const {
    struct stat info {};
    if (::fstat(m_fd, &info) < 0) {
        throw CFileException(errno);
    }
    return static_cast<ULONGLONG>(info.st_size);
}

void CFile::Remove(const CString& strPath) {
    if (::unlink(strPath.ToQString().toLocal8Bit().constData()) < 0) {
        throw CFileException(errno);
    }
}

void CFile::OpenNamed() {
    for (int i = 0; i < kNameTries; ++i) {
        const QByteArray name = PartName(m_target);
        m_fd = OpenRetrying(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
        if (m_fd >= 0) {
            m_named = name;
            return;
        }
        if (errno != EEXIST) {
            throw CFileException(errno);
        }
    }
    throw CFileException(EEXIST);
}

void CFile::SetLength(ULONGLONG nNewLen) {
    struct stat info {};
    if (::fstat(m_fd, &info) < 0) {
        throw CFileException(errno);
    }
    if (nNewLen < static_cast<ULONGLONG>(info.st_size)) {
        if (::ftruncate(m_fd, static_cast<off_t>(nNewLen)) < 0) {
            throw CFileException(errno);
        }
        return;
    }
    // Where nothing can be reserved, the free space is all that tells a disk too small now;
    // what the file holds already needs no more.
    const ULONGLONG nHeld = static_cast<ULONGLONG>(info.st_blocks) * kBlockBytes;
    const ULONGLONG nToReserve = nNewLen > nHeld ? nNewLen - nHeld : 0;
    if (FreeBytesIn(CString(QString::fromLocal8Bit(FolderOf(m_target)))) < nToReserve) {
        throw CFileException(ENOSPC);
    }
    if (nNewLen == 0) {
        return;
    }
    if (Allocate(m_fd, nNewLen) == 0) {
        return;
    }
    if (errno != EOPNOTSUPP) {
        throw CFileException(errno);
    }
    // No reservation on this file system: the full length at least, as holes.
    if (::ftruncate(m_fd, static_cast<off_t>(nNewLen)) < 0) {
        throw CFileException(errno);
    }
}

UINT CFile::ReadAt(ULONGLONG nOffset, void* pBuffer, UINT nCount) const {
    auto* p = static_cast<char*>(pBuffer);
    UINT nRead = 0;
    while (nRead < nCount) {
        const ssize_t n =
            ::pread(m_fd, p + nRead, nCount - nRead, static_cast<off_t>(nOffset + nRead));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw CFileException(errno);
        }
        if (n == 0) {
            break;
        }
        nRead += static_cast<UINT>(n);
    }
    return nRead;
}

void CFile::WriteAt(ULONGLONG nOffset, const void* pData, UINT nCount) {
    if (const int nInjected = g_nNextWriteError.exchange(0); nInjected != 0) {
        throw CFileException(nInjected);
    }
    const auto* p = static_cast<const char*>(pData);
    while (nCount > 0) {
        const ssize_t nWritten = ::pwrite(m_fd, p, nCount, static_cast<off_t>(nOffset));
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw CFileException(errno);
        }
        if (nWritten == 0) {
            throw CFileException(EIO);
        }
        p += nWritten;
        nOffset += static_cast<ULONGLONG>(nWritten);
        nCount -= static_cast<UINT>(nWritten);
    }
}

void CFile::Flush() {
    if (::fdatasync(m_fd) < 0) {
        throw CFileException(errno);
    }
}

void CFile::Publish() {
    try {
        // Some file systems report a write that failed only when the file goes to the disk.
        // The file stays open, and a kept one locked, until it has the target's name.
        if (const int nInjected = g_nNextPublishError.exchange(0); nInjected != 0) {
            throw CFileException(nInjected);
        }
        Flush();
        if (m_named.isEmpty()) {
            m_named = LinkUnderPartName(m_fd, m_target);
        }
        if (::rename(m_named.constData(), m_target.constData()) < 0) {
            throw CFileException(errno);
        }
    } catch (const CFileException&) {
        if (!m_named.isEmpty()) {
            ::unlink(m_named.constData());
        }
        m_bKept = false;
        m_named.clear();
        Close();
        throw;
    }
    m_bPublished = true;
    Close();
}

ULONGLONG FreeBytesIn(const CString& strFolder) {
    struct statvfs info {};
    const QByteArray folder = strFolder.ToQString().toLocal8Bit();
    if (::statvfs(folder.constData(), &info) < 0) {
        throw CFileException(errno);
    }
    return static_cast<ULONGLONG>(info.f_bavail) * info.f_frsize;
}

void SetUnnamedFilesRefusedForTests(bool bRefused) {
    g_bUnnamedRefused = bRefused;
}

void SetNextReservationErrorForTests(int nOsError) {
    g_nNextReservationError = nOsError;
}

void SetNextWriteErrorForTests(int nOsError) {
    g_nNextWriteError = nOsError;
}

void SetNextPublishErrorForTests(int nOsError) {
    g_nNextPublishError = nOsError;
}
