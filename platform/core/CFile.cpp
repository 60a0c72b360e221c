#include "platform/core/CFile.h"

#include "platform/core/FileException.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the umask, as for any new file

// The error the next Close reports, set by tests; 0 for none.
std::atomic<int> g_nNextCloseError{0};

int OpenFlagsFor(UINT nOpenFlags) {
    int flags = O_WRONLY | O_CLOEXEC;
    if ((nOpenFlags & CFile::modeCreate) != 0) {
        flags |= O_CREAT | O_TRUNC;
    }
    return flags;
}

} // namespace

BOOL CFile::Open(const CString& strFileName, UINT nOpenFlags) {
    CloseDescriptor(); // Open reports by its result only: a file held before goes quietly
    const QByteArray path = strFileName.ToQString().toLocal8Bit();
    do {
        m_fd = ::open(path.constData(), OpenFlagsFor(nOpenFlags), kNewFileMode);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd >= 0 ? TRUE : FALSE;
}

std::uint64_t CFile::Seek(std::int64_t lOffset, UINT nFrom) {
    if (nFrom != begin || lOffset < 0) {
        throw CFileException(EINVAL);
    }
    const off_t position = ::lseek(m_fd, static_cast<off_t>(lOffset), SEEK_SET);
    if (position < 0) {
        throw CFileException(errno);
    }
    return static_cast<std::uint64_t>(position);
}

void CFile::Write(const void* pBuf, UINT nCount) {
    const auto* p = static_cast<const char*>(pBuf);
    size_t nLeft = nCount;
    while (nLeft > 0) {
        const ssize_t nWritten = ::write(m_fd, p, nLeft);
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
        nLeft -= static_cast<size_t>(nWritten);
    }
}

void CFile::SetLength(std::uint64_t nNewLen) {
    if (nNewLen > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        throw CFileException(EFBIG);
    }
    int result = 0;
    do {
        result = ::ftruncate(m_fd, static_cast<off_t>(nNewLen));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        throw CFileException(errno);
    }
}

int CFile::CloseDescriptor() noexcept {
    if (m_fd < 0) {
        return 0;
    }
    // Not retried on EINTR: Linux has released the descriptor whatever close returns.
    return ::close(std::exchange(m_fd, -1));
}

void CFile::Close() {
    if (m_fd < 0) {
        return;
    }
    const int nInjected = g_nNextCloseError.exchange(0);
    if (CloseDescriptor() < 0) {
        throw CFileException(errno);
    }
    if (nInjected != 0) {
        throw CFileException(nInjected);
    }
}

void SetNextCloseErrorForTests(int nOsError) {
    g_nNextCloseError = nOsError;
}
