#pragma once
// A download's file while it is written, over a POSIX file descriptor. Opened for a target,
// it lives beside it but under no name: an unnamed file (O_TMPFILE) of the target's file
// system, so that a failed, abandoned or killed download leaves nothing behind and an
// existing file of the target's name stays as it was. Publish gives it the target's name in
// one step once it is whole. Where the file system has no unnamed files, it is a named one,
// "NAME.XXXXXX.part", removed at Close unless published. There are no share modes: the
// engine's lock serialises every use of one object.
#include "platform/core/CString.h"
#include "platform/core/FileException.h"
#include "platform/core/WinTypes.h"

#include <cstdio>

class CFile {
  public:
    enum OpenFlags : UINT {
        modeWrite = 0x0001,  // write-only
        modeCreate = 0x1000, // a new file (for a target: a new part file beside it)
    };
    // The origins of Seek, as lseek names them.
    enum SeekPosition : UINT { begin = SEEK_SET, current = SEEK_CUR, end = SEEK_END };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile();

    // Creates the part file for strTarget on a closed object; only modeCreate | modeWrite is
    // taken, since a part file is never reopened. False on failure, with the system's error
    // in *pError when given: ENAMETOOLONG when the folder would refuse the target's name.
    bool Open(const CString& strTarget, UINT nOpenFlags, CFileException* pError = nullptr);
    // Moves the position of the next Write; returns it. Throws CFileException.
    ULONGLONG Seek(LONGLONG nOffset, UINT nFrom);
    // Writes every byte at the position and moves past them. Throws CFileException.
    void Write(const void* pData, UINT nCount);
    // Makes the file nNewLen bytes long, reserved on the disk where the file system can
    // reserve them (fallocate), so that a disk too small shows up now rather than halfway
    // through. Throws CFileException: ENOSPC when the file system has fewer than nNewLen
    // bytes free, or the error of the reservation.
    void SetLength(ULONGLONG nNewLen);
    // Gives the file the target's name, replacing whatever had it, and closes it. Throws
    // CFileException; the target is then untouched and the file gone.
    void Publish();
    // Closes the file and removes the named one unless published.
    void Close() noexcept;

  private:
    void OpenNamed();
    void Create(const CString& strTarget);

    QByteArray m_target; // the target's path as the file system takes it
    QByteArray m_named;  // the named file's path; empty while the file is unnamed
    int m_fd = -1;
    bool m_bPublished = false;
};

// The free bytes of the file system that holds strFolder, as an unprivileged writer gets
// them; throws CFileException when it cannot be read.
ULONGLONG FreeBytesIn(const CString& strFolder);

// Makes the files opened from now on behave as on a file system without unnamed files
// (true), or as the file system says (false).
void SetUnnamedFilesRefusedForTests(bool bRefused);
// Makes the next reservation (fallocate) fail with nOsError, as on a file system that cannot
// reserve room (EOPNOTSUPP: some network and FUSE ones). 0 lifts it.
void SetNextReservationErrorForTests(int nOsError);
// Makes the next Write of any file fail with nOsError, as a disk that fills up does. 0 lifts
// it.
void SetNextWriteErrorForTests(int nOsError);
// Makes the next Publish report nOsError once the file is closed, as a file system that
// reports a failed write only at close does (network and FUSE ones). 0 lifts it.
void SetNextCloseErrorForTests(int nOsError);
