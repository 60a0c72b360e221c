/*
 * Draws 16 bytes from the kernel's random source and writes them as 32 lowercase hex digits, high
 * half of each byte first.
 */
#include "platform/proxy/ProxySecret.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace {

constexpr std::size_t kSecretBytes = 16;

std::string Hex(const unsigned char* pBytes, std::size_t nBytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < nBytes; ++i) {
        text += kDigits[pBytes[i] >> 4];
        text += kDigits[pBytes[i] & 0x0f];
    }
    return text;
}

} // namespace

std::string MakeProxySecret(std::string& strError) {
    unsigned char bytes[kSecretBytes];
    // A short count is refused as well as -1, so no secret is built from bytes that were left
    // unset.
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        strError = std::string("no random bytes for the proxy's secret: ") + std::strerror(errno);
        return {};
    }
    return Hex(bytes, sizeof bytes);
}
