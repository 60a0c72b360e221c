#pragma once
// A digest computed piece by piece, by OpenSSL's libcrypto (its EVP interface).
#include "engine/DigestAlgorithm.h"
#include "platform/core/WinTypes.h"

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <optional>

class DigestHasher {
  public:
    explicit DigestHasher(DigestAlgorithm algorithm);

    DigestAlgorithm Algorithm() const { return m_algorithm; }
    // Hashes the next nBytes.
    void Update(const BYTE* pData, std::size_t nBytes);
    // The digest of every byte given; nothing when libcrypto refused a step (an algorithm
    // its configuration forbids, such as MD5 under a FIPS policy). Ends the hasher.
    std::optional<QByteArray> Finish();

  private:
    struct ContextFree {
        void operator()(EVP_MD_CTX* pContext) const { EVP_MD_CTX_free(pContext); }
    };

    DigestAlgorithm m_algorithm;
    std::unique_ptr<EVP_MD_CTX, ContextFree> m_pContext;
    bool m_bFailed = false;
};
