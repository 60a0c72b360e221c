#pragma once
// The digests of the whole file that one answer states, read from its headers (DigestFields).
#include "engine/DigestAlgorithm.h"
#include "platform/core/WinHttpRequest.h"

#include <QStringList>

#include <vector>

struct AnswerDigests {
    // What each digest header that could be read states, header by header.
    std::vector<StatedDigests> stated;
    // The digest headers that could not be read, as "Repr-Digest: value": each is ignored.
    QStringList unreadable;
};

// The Want-Repr-Digest every request sends (RFC 9530): SHA-256 preferred, the one most servers
// that compute a digest compute, and fast where the processor has SHA instructions; SHA-512
// welcome too.
inline constexpr const wchar_t* kWantReprDigest = L"sha-256=10, sha-512=3";

// Reads Repr-Digest, Digest, x-goog-hash (every line of it) and, from an answer that carries
// the whole file (a 200 without Content-Range), Content-MD5: elsewhere it covers the body's
// range alone, and is never taken for the whole file's.
AnswerDigests ReadAnswerDigests(const IResponseHead& head);
// The same of the response pHttpReq holds after its Send; of a header sent on several lines,
// only the first is read there.
AnswerDigests ReadAnswerDigests(IWinHttpRequestPtr pHttpReq);
