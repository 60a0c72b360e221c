#pragma once
// A file over a POSIX descriptor. Open reports failure by its result; Seek, Write and
// SetLength throw CFileException. The descriptor is closed by Close or the destructor.
// There are no share modes: callers serialise access themselves.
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
    ~CFile() { Close(); }

    // Opens the path (closing any file held first); false on failure, errno kept.
    BOOL Open(const CString& strFileName, UINT nOpenFlags);
    // Returns the new position.
    std::uint64_t Seek(std::int64_t lOffset, UINT nFrom);
    // Writes every byte, carrying on after short writes and interruptions.
    void Write(const void* pBuf, UINT nCount);
    void SetLength(std::uint64_t nNewLen);
    void Close();

  private:
    int m_fd = -1;
};
