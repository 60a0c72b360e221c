#pragma once
// A file over a POSIX descriptor. Open reports failure by its result; Seek, Write,
// SetLength and Close throw CFileException. The descriptor is closed by Close or, without
// a word on failure, the destructor. There are no share modes: callers serialise access
// themselves.
#include "platform/core/CString.h"

#include <cstdint>

class CFile {
  public:
    enum OpenFlags : UINT {
        modeWrite = 0x0001,  // write only
        modeCreate = 0x1000, // create, or truncate an existing file
    };
    enum SeekPosition : UINT { begin = 0 };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile() { CloseDescriptor(); }

    // Opens the path (closing any file held first, quietly); false on failure, errno kept.
    BOOL Open(const CString& strFileName, UINT nOpenFlags);
    // Returns the new position.
    std::uint64_t Seek(std::int64_t lOffset, UINT nFrom);
    // Writes every byte, carrying on after short writes and interruptions.
    void Write(const void* pBuf, UINT nCount);
    void SetLength(std::uint64_t nNewLen);
    // Closes the file; throws when close reports an error. Network and FUSE file systems
    // report a write that failed late (no space, quota, I/O error) only here. The
    // descriptor is gone either way.
    void Close();

  private:
    // Closes the descriptor if one is held; close's result, or 0.
    int CloseDescriptor() noexcept;

    int m_fd = -1;
};

// Makes the next CFile::Close of an open file report nOsError after closing its
// descriptor, as a file system that reports a failed write only at close does. 0 lifts it.
void SetNextCloseErrorForTests(int nOsError);
