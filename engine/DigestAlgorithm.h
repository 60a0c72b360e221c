#pragma once
// The hash algorithms whose digests of the whole file the engine checks, from the weakest to
// the strongest: a server's stronger one is preferred whenever it states several.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>

enum class DigestAlgorithm {
    Md5,    // catches accidental damage only
    Sha256, // the one Want-Repr-Digest prefers: fast where the processor has SHA instructions
    Sha512,
};

// "MD5", "SHA-256", "SHA-512": the names a user reads in a reason.
QString DigestAlgorithmName(DigestAlgorithm algorithm);

// A digest as a user compares it with sha256sum's and the like: its first 8 bytes in hex,
// then "…".
QString ShortDigestText(const QByteArray& digest);

// The bytes of a digest of the algorithm: 16, 32, 64.
std::size_t DigestLength(DigestAlgorithm algorithm);

// The digests of the whole file an answer states, one per algorithm.
using StatedDigests = std::map<DigestAlgorithm, QByteArray>;

// A digest of the whole file: what the finished file is checked against.
struct StatedDigest {
    DigestAlgorithm algorithm = DigestAlgorithm::Sha256;
    QByteArray value;
};

// The digest of the strongest algorithm stated; nothing when none is.
std::optional<StatedDigest> StrongestDigest(const StatedDigests& digests);
