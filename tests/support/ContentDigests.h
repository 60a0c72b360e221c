#pragma once
// A content's digests as servers state them, computed by Qt's own hashes rather than by the
// library the engine checks them with.
#include <QCryptographicHash>

#include <string>

// The digest of content in base64, as every digest header carries it.
std::string Base64Digest(QCryptographicHash::Algorithm algorithm, const std::string& content);
