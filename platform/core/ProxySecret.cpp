/*
 * Makes the proxy's secret, stores it as 32 hex digits from 16 random bytes, and reads it back for
 * requests. LocalProxyCredentials goes from server address to port, from port to lock paths, and
 * from there to the secret file. A failure at any of these steps gives an empty string, and the
 * reason is dropped.
 */
#include "platform/core/ProxySecret.h"

#include "platform/core/LocalProxyAddress.h"
#include "platform/core/PrivateFile.h"
#include "platform/core/ProxyLockFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace {

constexpr std::size_t kSecretBytes = 16;

std::string Hex(const unsigned char* pBytes, std::size_t nBytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < nBytes; ++i) {
        // High half first, so the byte 0x3a becomes "3a".
        text += kDigits[pBytes[i] >> 4];
        text += kDigits[pBytes[i] & 0x0f];
    }
    return text;
}

std::string RandomSecret() {
    unsigned char bytes[kSecretBytes];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return {};
    }
    return Hex(bytes, sizeof bytes);
}

} // namespace

std::string WriteNewProxySecret(const std::string& path, std::string& strError) {
    const std::string secret = RandomSecret();
    if (secret.empty()) {
        strError = std::string("no random bytes for the proxy's secret: ") + std::strerror(errno);
        return {};
    }
    return WritePrivateFile(path, secret, strError) ? secret : std::string();
}

std::string ReadProxySecret(const std::string& path) {
    const std::optional<std::string> secret = ReadPrivateFile(path, 2 * kSecretBytes);
    // Only exactly 32 characters count, so an empty or cut-short file reads as no secret.
    return secret && secret->size() == 2 * kSecretBytes ? *secret : std::string();
}

std::string LocalProxyCredentials(const std::string& strServer) {
    const std::string prefix = std::string(kLocalProxyHost) + ":";
    if (!strServer.starts_with(prefix)) {
        return {};
    }
    char* end = nullptr;
    const unsigned long port = std::strtoul(strServer.c_str() + prefix.size(), &end, 10);
    std::string strError;
    // The whole rest of the address must be a port: "8888" passes, while "8888/" leaves end before
    // the terminator and "70000" exceeds 0xffff. Empty text parses as 0 and is refused too.
    const std::optional<ProxyLockPaths> paths =
        port > 0 && port <= 0xffff && *end == '\0'
            ? ProxyLockPathsFor(static_cast<std::uint16_t>(port), strError)
            : std::nullopt;
    const std::string secret = paths ? ReadProxySecret(paths->strSecret) : std::string();
    return secret.empty() ? std::string() : std::string(kProxySecretUser) + ":" + secret;
}
