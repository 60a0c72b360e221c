#pragma once
// A downloaded file while it is written. It lives beside its target but under no name: an
// unnamed file (O_TMPFILE) of the target's file system, so that a failed, abandoned or
// killed download leaves nothing behind and an existing file of the target's name stays as
// it was. Publish gives it the target's name in one step once it is whole. Where the file
// system has no unnamed files, it is a named one, "NAME.XXXXXX.part", removed with the
// object unless published.
#include "platform/core/CString.h"

#include <cstddef>
#include <cstdint>

class PartFile {
  public:
    // Creates the file for strTarget with nSize bytes reserved on the disk where the file
    // system can reserve them (fallocate), so that a disk too small shows up now rather than
    // halfway through. Throws CFileException: ENOSPC when the file system has fewer than
    // nSize bytes free, or the error of the folder, the file or the reservation.
    PartFile(const CString& strTarget, std::uint64_t nSize);
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile();

    // Writes every byte at nOffset. Throws CFileException. Not to be called during or after
    // Publish.
    void WriteAt(const void* pData, std::size_t nBytes, std::uint64_t nOffset) const;
    // Gives the file the target's name, replacing whatever had it. Throws CFileException;
    // the target is then untouched.
    void Publish();

  private:
    void OpenNamed();
    // Closes the file and removes the named one unless published.
    void Discard() noexcept;
    void Reserve(std::uint64_t nSize) const;

    QByteArray m_target; // the target's path as the file system takes it
    QByteArray m_named;  // the named file's path; empty while the file is unnamed
    int m_fd = -1;
    bool m_bPublished = false;
};

// The free bytes of the file system that holds strFolder, as an unprivileged writer gets
// them; throws CFileException when it cannot be read.
std::uint64_t FreeBytesIn(const CString& strFolder);

// Makes the PartFile objects created from now on behave as on a file system without unnamed
// files (true), or as the file system says (false).
void SetUnnamedFilesRefusedForTests(bool bRefused);
// Makes the next reservation (fallocate) fail with nOsError, as on a file system that cannot
// reserve room (EOPNOTSUPP: some network and FUSE ones). 0 lifts it.
void SetNextReservationErrorForTests(int nOsError);
// Makes the next WriteAt of any part file fail with nOsError, as a disk that fills up does.
// 0 lifts it.
void SetNextWriteErrorForTests(int nOsError);
// Makes the next Publish report nOsError once the file is closed, as a file system that
// reports a failed write only at close does (network and FUSE ones). 0 lifts it.
void SetNextCloseErrorForTests(int nOsError);
