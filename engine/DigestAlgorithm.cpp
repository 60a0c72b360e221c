/*
 * Gives each algorithm its display name and digest length, shortens digests for messages, and
 * picks the strongest of several by the map's key order.
 */
#include "engine/DigestAlgorithm.h"

#include <algorithm>

QString DigestAlgorithmName(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Md5:
        return QStringLiteral("MD5");
    case DigestAlgorithm::Sha256:
        return QStringLiteral("SHA-256");
    case DigestAlgorithm::Sha512:
        return QStringLiteral("SHA-512");
    }
    return {};
}

QString ShortDigestText(const QByteArray& digest) {
    constexpr qsizetype kShownBytes = 8;
    // The minimum keeps first() within a short digest. A 32-byte digest shows as 16 hex digits and
    // "…", one of 8 bytes or fewer in full.
    const QString strHex =
        QString::fromLatin1(digest.first(std::min(kShownBytes, digest.size())).toHex());
    return digest.size() > kShownBytes ? strHex + QStringLiteral("…") : strHex;
}

std::size_t DigestLength(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Md5:
        return 16;
    case DigestAlgorithm::Sha256:
        return 32;
    case DigestAlgorithm::Sha512:
        return 64;
    }
    return 0;
}

std::optional<StatedDigest> StrongestDigest(const StatedDigests& digests) {
    // An empty map has no last element to read, so this must come first.
    if (digests.empty()) {
        return std::nullopt;
    }
    // The map is ordered by the enumeration, from the weakest to the strongest.
    const auto& [algorithm, value] = *digests.rbegin();
    return StatedDigest{algorithm, value};
}
