#include "platform/core/ProxySecret.h"

#include "platform/core/Descriptor.h"
#include "platform/core/ProxyLockFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSecretBytes = 16;
constexpr char kLoopbackPrefix[] = "127.0.0.1:";

std::string Hex(const unsigned char* pBytes, std::size_t nBytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < nBytes; ++i) {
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

bool IsPrivateFileOfOurs(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

} // namespace

std::string WriteNewProxySecret(const std::string& path, std::string& strError) {
    const std::string secret = RandomSecret();
    if (secret.empty()) {
        strError = std::string("no random bytes for the proxy's secret: ") + std::strerror(errno);
        return {};
    }
    // A new file renamed over the old: a reader sees one secret or the other, whole.
    const std::string strNew = path + ".new";
    ::unlink(strNew.c_str());
    const Descriptor fd(
        ::open(strNew.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0 || ::fchmod(fd.Get(), 0600) != 0 ||
        ::write(fd.Get(), secret.data(), secret.size()) != static_cast<ssize_t>(secret.size()) ||
        ::rename(strNew.c_str(), path.c_str()) != 0) {
        strError = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(strNew.c_str());
        return {};
    }
    return secret;
}

std::string ReadProxySecret(const std::string& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    char buffer[2 * kSecretBytes];
    if (fd.Get() < 0 || !IsPrivateFileOfOurs(fd.Get()) ||
        ::read(fd.Get(), buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer)) {
        return {};
    }
    return std::string(buffer, sizeof buffer);
}

std::string LocalProxyCredentials(const std::string& strServer) {
    if (!strServer.starts_with(kLoopbackPrefix)) {
        return {};
    }
    char* end = nullptr;
    const unsigned long port =
        std::strtoul(strServer.c_str() + sizeof kLoopbackPrefix - 1, &end, 10);
    std::string strError;
    const std::optional<ProxyLockPaths> paths =
        port > 0 && port <= 0xffff && *end == '\0'
            ? ProxyLockPathsFor(static_cast<std::uint16_t>(port), strError)
            : std::nullopt;
    const std::string secret = paths ? ReadProxySecret(paths->strSecret) : std::string();
    return secret.empty() ? std::string() : std::string(kProxySecretUser) + ":" + secret;
}
