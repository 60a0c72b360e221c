#pragma once
// Hashes a download's file from its first byte on, in a thread of its own, as far as its bytes
// are written without a gap, reading them back from the file (from the page cache, as a rule):
// during the download, so that little is left to read when its last byte arrives, and from the
// start the bytes a continued download's part file already holds.
#include "engine/DigestHasher.h"
#include "platform/core/CFile.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FileDigestThread {
  public:
    // Bytes read back at a time.
    static constexpr UINT kReadBytes = 1024 * 1024;

    FileDigestThread(DigestAlgorithm algorithm, std::shared_ptr<const CFile> pFile);
    FileDigestThread(const FileDigestThread&) = delete;
    FileDigestThread& operator=(const FileDigestThread&) = delete;
    // Stops hashing, within one read (the thread's own destructor asks it to stop).
    ~FileDigestThread() = default;

    DigestAlgorithm Algorithm() const { return m_algorithm; }
    // The file's bytes are written without a gap up to nEnd (exclusive): they may be hashed.
    void Advance(ULONGLONG nEnd);
    // Waits until the file's first nFileSize bytes, all written, are hashed; their digest, or
    // nothing when the file could not be read back (OsError) or libcrypto refused.
    std::optional<QByteArray> Finish(ULONGLONG nFileSize);
    // The system's error of the read that failed; 0 while none did.
    int OsError() const;

  private:
    void Run(const std::stop_token& stop);
    // Reads and hashes bytes nFrom to nEnd; false, with m_nOsError, when a read failed.
    bool HashRange(ULONGLONG nFrom, ULONGLONG nEnd, const std::stop_token& stop);

    const DigestAlgorithm m_algorithm;
    const std::shared_ptr<const CFile> m_pFile;
    DigestHasher m_hasher;              // used by the thread alone until it has ended
    std::vector<BYTE> m_buffer;         // likewise
    mutable std::mutex m_progressMutex; // guards the three below
    std::condition_variable_any m_changed;
    ULONGLONG m_nWritten = 0; // what may be hashed
    ULONGLONG m_nHashed = 0;
    int m_nOsError = 0;
    std::jthread m_thread; // last: it starts once everything above is ready
};
