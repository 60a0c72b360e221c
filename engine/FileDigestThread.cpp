/*
 * Hashes a file behind its writers, by two offsets: Advance raises m_nWritten, and the thread in
 * Run reads the file back and moves m_nHashed up to it. One condition variable serves both
 * directions, telling the thread of new bytes and Finish of hashed ones or a failed read.
 */
#include "engine/FileDigestThread.h"

#include "platform/core/FileException.h"

#include <algorithm>
#include <cerrno>

FileDigestThread::FileDigestThread(DigestAlgorithm algorithm, std::shared_ptr<const CFile> pFile)
    : m_algorithm(algorithm), m_pFile(std::move(pFile)), m_hasher(algorithm), m_buffer(kReadBytes),
      m_thread([this](const std::stop_token& stop) { Run(stop); }) {}

void FileDigestThread::Advance(ULONGLONG nEnd) {
    {
        const std::lock_guard lock(m_progressMutex);
        // An end lower than an earlier one changes nothing: after 3000, a late 2000 leaves 3000.
        m_nWritten = std::max(m_nWritten, nEnd);
    }
    m_changed.notify_all();
}

std::optional<QByteArray> FileDigestThread::Finish(ULONGLONG nFileSize) {
    Advance(nFileSize);
    {
        std::unique_lock lock(m_progressMutex);
        // A failed read must end the wait too, as the thread has then given up and m_nHashed will
        // not grow. A size of 0 passes at once.
        m_changed.wait(lock, [&] { return m_nHashed >= nFileSize || m_nOsError != 0; });
        if (m_nOsError != 0) {
            return std::nullopt;
        }
    }
    m_thread.request_stop();
    m_thread.join(); // the hasher is this thread's from here on
    return m_hasher.Finish();
}

int FileDigestThread::OsError() const {
    const std::lock_guard lock(m_progressMutex);
    return m_nOsError;
}

void FileDigestThread::Run(const std::stop_token& stop) {
    for (;;) {
        ULONGLONG nFrom = 0;
        ULONGLONG nEnd = 0;
        {
            std::unique_lock lock(m_progressMutex);
            if (!m_changed.wait(lock, stop, [this] { return m_nWritten > m_nHashed; })) {
                return; // stopped
            }
            // Both offsets are copied so that reading and hashing run without the lock and do not
            // hold up Advance.
            nFrom = m_nHashed;
            nEnd = m_nWritten;
        }
        if (!HashRange(nFrom, nEnd, stop)) {
            return;
        }
    }
}

bool FileDigestThread::HashRange(ULONGLONG nFrom, ULONGLONG nEnd, const std::stop_token& stop) {
    while (nFrom < nEnd && !stop.stop_requested()) {
        // A stretch of 2.5 MiB takes three turns: 1 MiB, 1 MiB and 0.5 MiB.
        const auto nWanted = static_cast<UINT>(std::min<ULONGLONG>(kReadBytes, nEnd - nFrom));
        int nOsError = 0;
        try {
            // A written byte is never past the file's end: a short read is a fault.
            if (m_pFile->ReadAt(nFrom, m_buffer.data(), nWanted) != nWanted) {
                nOsError = EIO;
            }
        } catch (const CFileException& e) {
            nOsError = e.OsError();
        }
        if (nOsError == 0) {
            // A refusal by libcrypto does not show here: the count goes on, and Finish gets
            // nothing from the hasher while OsError stays 0.
            m_hasher.Update(m_buffer.data(), nWanted);
            nFrom += nWanted;
        }
        {
            const std::lock_guard lock(m_progressMutex);
            // Published after each piece; on a failed read nFrom has not moved, so m_nHashed still
            // counts only hashed bytes.
            m_nOsError = nOsError;
            m_nHashed = nFrom;
        }
        m_changed.notify_all();
        if (nOsError != 0) {
            return false;
        }
    }
    return true;
}
