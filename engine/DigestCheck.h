#pragma once
// The check of a download's file against the digest its server states (DownloadDigest), made
// before the file takes the target's name. The file is hashed as it is written without a gap
// from its first byte (FileDigestThread), a continued file's kept bytes included, so that
// little is left to read once its last byte has arrived.
#include "engine/DownloadDigest.h"
#include "engine/FileDigestThread.h"

#include <memory>

class DigestCheck {
  public:
    // For the file written at strTarget's place, with the digests its answers state.
    DigestCheck(std::shared_ptr<const CFile> pFile, std::shared_ptr<DownloadDigest> pDigest,
                CString strTarget);

    // The file is written without a gap up to nEnd (exclusive): hashes on towards it, with the
    // strongest algorithm stated so far; one stated later that is stronger starts the hash over
    // from the first byte. Nothing while no digest is stated.
    void Follow(ULONGLONG nEnd);
    // For a whole file of nFileSize bytes: empty when it has the digest stated, or none was
    // stated, or libcrypto cannot compute it; else why not (DigestMismatchReason, or the read
    // that failed). Ends the hashing.
    CString Verify(ULONGLONG nFileSize);
    // Ends the hashing of a download that stopped before it was whole: the file may be closed.
    void Stop() { m_pThread.reset(); }

  private:
    // The hashing for the strongest digest stated; null while none is.
    FileDigestThread* ThreadFor(const std::optional<StatedDigest>& expected);

    const std::shared_ptr<const CFile> m_pFile;
    const std::shared_ptr<DownloadDigest> m_pDigest;
    const CString m_strTarget;
    std::unique_ptr<FileDigestThread> m_pThread;
};
