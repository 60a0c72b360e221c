#include "engine/DigestFields.h"

#include "engine/StructuredDictionary.h"

#include <QStringList>

#include <string>

namespace {

struct NamedAlgorithm {
    const char* pszName;
    DigestAlgorithm algorithm;
};

// The names of the registry of HTTP digest algorithms (lower case, as Repr-Digest's keys are),
// which the older headers share in any case.
constexpr NamedAlgorithm kComputed[] = {
    {"md5", DigestAlgorithm::Md5},
    {"sha-256", DigestAlgorithm::Sha256},
    {"sha-512", DigestAlgorithm::Sha512},
};

std::optional<DigestAlgorithm> ComputedAlgorithm(const QString& strName) {
    for (const NamedAlgorithm& named : kComputed) {
        if (strName.compare(QLatin1String(named.pszName), Qt::CaseInsensitive) == 0) {
            return named.algorithm;
        }
    }
    return std::nullopt;
}

bool HasDigestLength(const QByteArray& digest, DigestAlgorithm algorithm) {
    return static_cast<std::size_t>(digest.size()) == DigestLength(algorithm);
}

// Plain base64 with its padding, as RFC 1864 and RFC 3230 encode a digest.
std::optional<QByteArray> DecodeBase64(const QString& strText) {
    const auto decoded =
        QByteArray::fromBase64Encoding(strText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || strText.isEmpty()) {
        return std::nullopt;
    }
    return decoded.decoded;
}

} // namespace

// A value is split at its first "=", since base64's padding is "=" too.
std::optional<StatedDigests> ParseDigestList(const QString& strValue) {
    StatedDigests digests;
    for (const QString& strItem : strValue.split(QLatin1Char(','))) {
        const QString strTrimmed = strItem.trimmed();
        const qsizetype nEquals = strTrimmed.indexOf(QLatin1Char('='));
        if (nEquals <= 0) {
            return std::nullopt;
        }
        const std::optional<DigestAlgorithm> algorithm =
            ComputedAlgorithm(strTrimmed.first(nEquals).trimmed());
        if (!algorithm) {
            continue; // an algorithm the engine cannot compute, in a form of its own
        }
        const std::optional<QByteArray> digest =
            DecodeBase64(strTrimmed.sliced(nEquals + 1).trimmed());
        if (!digest || !HasDigestLength(*digest, *algorithm)) {
            return std::nullopt;
        }
        digests[*algorithm] = *digest;
    }
    return digests;
}

std::optional<StatedDigests> ParseReprDigest(const QString& strValue) {
    const std::string text = strValue.toLatin1().toStdString();
    const std::optional<StructuredDictionary> members = ParseStructuredDictionary(text);
    if (!members) {
        return std::nullopt;
    }
    StatedDigests digests;
    for (const auto& [key, bytes] : *members) {
        const std::optional<DigestAlgorithm> algorithm =
            ComputedAlgorithm(QString::fromStdString(key));
        if (!algorithm) {
            continue;
        }
        if (!bytes || !HasDigestLength(*bytes, *algorithm)) {
            return std::nullopt;
        }
        digests[*algorithm] = *bytes;
    }
    return digests;
}

std::optional<StatedDigests> ParseContentMd5(const QString& strValue) {
    const std::optional<QByteArray> digest = DecodeBase64(strValue.trimmed());
    if (!digest || !HasDigestLength(*digest, DigestAlgorithm::Md5)) {
        return std::nullopt;
    }
    return StatedDigests{{DigestAlgorithm::Md5, *digest}};
}
