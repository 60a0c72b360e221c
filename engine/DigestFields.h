#pragma once
// The headers in which servers state a digest of the file, read as they send them. Each
// reading keeps the digests of the algorithms the engine computes (DigestAlgorithm) and
// leaves out the others (CRC32C, SHA-1, UNIXsum…); it gives nothing when the value cannot be
// read as a whole: a syntax error, or a digest of the wrong length for its algorithm.
#include "engine/DigestAlgorithm.h"

#include <QString>

#include <optional>

// "Repr-Digest: sha-256=:BASE64:, sha-512=:BASE64:": a Dictionary structured field of byte
// sequences (RFC 9530), of the whole file even in a 206 answer.
std::optional<StatedDigests> ParseReprDigest(const QString& strValue);

// A list of "name=BASE64", the algorithms' names in any case, of the whole file even in a
// 206 answer: "Digest: SHA-256=BASE64, MD5=BASE64" (RFC 3230), and "x-goog-hash:
// crc32c=BASE64, md5=BASE64", as cloud storage states its object's digests (two lines of it
// read joined by a comma).
std::optional<StatedDigests> ParseDigestList(const QString& strValue);

// "Content-MD5: BASE64" (RFC 1864): the MD5 of the answer's body alone, so of the whole file
// only in an answer that carries it whole.
std::optional<StatedDigests> ParseContentMd5(const QString& strValue);
