/*
 * Hashes the file while it downloads and compares the result once it is whole. Follow and Verify
 * both ask the shared DownloadDigest what is expected now, and ThreadFor keeps or replaces the
 * hashing thread to match.
 */
#include "engine/DigestCheck.h"

#include "engine/FailureReason.h"

DigestCheck::DigestCheck(std::shared_ptr<const CFile> pFile,
                         std::shared_ptr<DownloadDigest> pDigest, CString strTarget)
    : m_pFile(std::move(pFile)), m_pDigest(std::move(pDigest)), m_strTarget(std::move(strTarget)) {}

void DigestCheck::Follow(ULONGLONG nEnd) {
    if (FileDigestThread* pThread = ThreadFor(m_pDigest->Expected())) {
        pThread->Advance(nEnd);
    }
}

CString DigestCheck::Verify(ULONGLONG nFileSize) {
    const std::optional<StatedDigest> expected = m_pDigest->Expected();
    // If a digest was first stated, or a stronger one, since the last Follow, this thread is new
    // and has had no Advance before Finish.
    FileDigestThread* pThread = ThreadFor(expected);
    if (pThread == nullptr) {
        return {};
    }
    const std::optional<QByteArray> actual = pThread->Finish(nFileSize);
    // Read before Stop, which destroys the thread that holds it.
    const int nOsError = pThread->OsError();
    Stop();
    if (nOsError != 0) {
        return FileFailureReason(CString(L"读取文件失败"), nOsError, m_strTarget);
    }
    if (!actual || *actual == expected->value) {
        return {};
    }
    return DigestMismatchReason(*expected, *actual);
}

FileDigestThread* DigestCheck::ThreadFor(const std::optional<StatedDigest>& expected) {
    if (!expected) {
        return nullptr;
    }
    if (m_pThread == nullptr || m_pThread->Algorithm() != expected->algorithm) {
        m_pThread = std::make_unique<FileDigestThread>(expected->algorithm, m_pFile);
    }
    return m_pThread.get();
}
