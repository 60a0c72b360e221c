/*
 * Carries one libcrypto context from its start in the constructor, through any number of updates,
 * to a single final step. A refused step sets m_bFailed, which turns later updates into no-ops and
 * makes Finish give nothing, so a caller needs to check only the end result.
 */
#include "engine/DigestHasher.h"

namespace {

const EVP_MD* Method(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Md5:
        return EVP_md5();
    case DigestAlgorithm::Sha256:
        return EVP_sha256();
    case DigestAlgorithm::Sha512:
        return EVP_sha512();
    }
    return nullptr;
}

} // namespace

DigestHasher::DigestHasher(DigestAlgorithm algorithm)
    : m_algorithm(algorithm), m_pContext(EVP_MD_CTX_new()) {
    m_bFailed = m_pContext == nullptr ||
                EVP_DigestInit_ex(m_pContext.get(), Method(algorithm), nullptr) != 1;
}

void DigestHasher::Update(const BYTE* pData, std::size_t nBytes) {
    if (!m_bFailed && EVP_DigestUpdate(m_pContext.get(), pData, nBytes) != 1) {
        m_bFailed = true;
    }
}

std::optional<QByteArray> DigestHasher::Finish() {
    if (m_bFailed) {
        return std::nullopt;
    }
    m_bFailed = true; // a context is finished once
    // EVP_MAX_MD_SIZE has room for the longest digest; nLength then cuts the buffer to the real
    // one, 16 bytes for MD5.
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int nLength = 0;
    if (EVP_DigestFinal_ex(m_pContext.get(), reinterpret_cast<unsigned char*>(digest.data()),
                           &nLength) != 1) {
        return std::nullopt;
    }
    digest.truncate(static_cast<qsizetype>(nLength));
    return digest;
}
