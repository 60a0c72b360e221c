/*
 * Hashes the content's bytes and encodes the raw digest, not its hex form.
 */
#include "tests/support/ContentDigests.h"

std::string Base64Digest(QCryptographicHash::Algorithm algorithm, const std::string& content) {
    return QCryptographicHash::hash(QByteArray::fromStdString(content), algorithm)
        .toBase64()
        .toStdString();
}
