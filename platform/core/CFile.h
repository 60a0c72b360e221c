#pragma once
// A download's file while it is written, over a POSIX file descriptor. It lives beside its
// target, and an existing file of the target's name stays as it was until Publish gives it
// that name in one step, once it is whole. Two kinds:
// - kept: "NAME.torvane.part", which stays when the download stops so that a later one can continue
//   it. Opened without following a link, and only when it is a regular file of this user
//   with one link: anyone who can write to the folder can place a file of that name. Locked
//   (shareExclusive) against a second writer for as long as it is open.
// - unnamed: a file of no name (O_TMPFILE) of the target's file system, which leaves nothing
//   behind however the download ends; where the file system has none, a named one,
//   "NAME.XXXXXX.part", removed at Close unless published.
// Writes at an offset are one call each and may run beside each other and beside Flush; the
// engine's lock orders them with the count of what is written (DownloadState.h).
#include "platform/core/CString.h"
#include "platform/core/FileException.h"
#include "platform/core/WinTypes.h"

class CFile {
  public:
    enum OpenFlags : UINT {
        modeWrite = 0x0001,      // write-only
        modeReadWrite = 0x0002,  // read and write
        shareExclusive = 0x0010, // no other writer while it is open
        modeCreate = 0x1000,     // created when missing
        modeNoTruncate = 0x2000, // an existing file is opened as it is
    };
    // The modes a download's file is opened in: its kept part file, or an unnamed one. Both
    // are read as well as written, since the file is read back for its digest.
    static constexpr UINT kKeptPart = modeCreate | modeNoTruncate | modeReadWrite | shareExclusive;
    static constexpr UINT kUnnamedPart = modeCreate | modeReadWrite;

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile();

    // Opens the part file for strTarget on a closed object, in one of the two modes above
    // (any other is refused with EINVAL). False on failure, with the system's error in
    // *pError when given: ENAMETOOLONG when the folder would refuse the name; for the kept
    // file ELOOP for a link, EINVAL for what is not a regular file, EPERM for another user's
    // file, EMLINK for one with more links, EWOULDBLOCK while another writer has it open.
    bool Open(const CString& strTarget, UINT nOpenFlags, CFileException* pError = nullptr);
    // The kept part file's path; empty for an unnamed one.
    CString GetFilePath() const;
    // The path of the kept part file of strTarget: "NAME.torvane.part" beside it. The name
    // says whose it is, so that a browser's "NAME.part" is never taken for it, and ends in
    // ".part", which file managers show as a download not yet whole.
    static CString KeptPartPath(const CString& strTarget);
    // The file's length in bytes. Throws CFileException.
    ULONGLONG GetLength() const;
    // Reads up to nCount bytes from nOffset on; returns how many, fewer only at the file's end.
    // Writes may go on meanwhile in another thread: it reads what they have written. Throws
    // CFileException.
    UINT ReadAt(ULONGLONG nOffset, void* pBuffer, UINT nCount) const;
    // Writes every byte at nOffset on, in one call (pwrite) that no other use of the file can
    // come between: no position is shared. Throws CFileException.
    void WriteAt(ULONGLONG nOffset, const void* pData, UINT nCount);
    // Makes the file nNewLen bytes long. A longer file is reserved on the disk where the file
    // system can reserve it (fallocate), so that a disk too small shows up now rather than
    // halfway through; a shorter one is cut. Throws CFileException: ENOSPC when the file
    // system lacks the room still to reserve, or the error of the reservation.
    void SetLength(ULONGLONG nNewLen);
    // Puts every byte written so far on the disk (fdatasync). Throws CFileException.
    void Flush();
    // Puts the file on the disk, gives it the target's name, replacing whatever had it, and
    // closes it. Throws CFileException; the target is then untouched and the file gone.
    void Publish();
    // Closes the file; removes a named file that is neither kept nor published.
    void Close() noexcept;
    // Removes the file at strPath. Throws CFileException.
    static void Remove(const CString& strPath);

  private:
    void OpenNamed();
    void Create();
    void OpenKept();

    QByteArray m_target; // the target's path as the file system takes it
    QByteArray m_named;  // the named file's path; empty while the file is unnamed
    int m_fd = -1;
    bool m_bKept = false;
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
// Makes the next WriteAt of any file fail with nOsError, as a disk that fills up does. 0 lifts
// it.
void SetNextWriteErrorForTests(int nOsError);
// Makes the next Publish report nOsError where it puts the file on the disk, as a file system
// that reports a failed write only then does (network and FUSE ones). 0 lifts it.
void SetNextPublishErrorForTests(int nOsError);
