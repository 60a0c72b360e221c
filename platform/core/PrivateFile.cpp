/*
 * Writes through a sibling ".new" file that is renamed into place, and reads only after checking
 * the opened file's type, owner and mode.
 */
#include "platform/core/PrivateFile.h"

#include "platform/core/Descriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsPrivateFileOfOurs(int fd) {
    struct stat info {};
    // Any permission bit for group or others refuses the file: 0640 & 077 leaves 040, 0600 leaves
    // 0.
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

} // namespace

bool WritePrivateFile(const std::string& path, const std::string& text, std::string& strError) {
    const std::string strNew = path + ".new";
    ::unlink(strNew.c_str());
    const Descriptor fd(
        ::open(strNew.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The rename comes last, so a failed or short write leaves the old file in place.
    if (fd.Get() < 0 || ::fchmod(fd.Get(), 0600) != 0 ||
        ::write(fd.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::rename(strNew.c_str(), path.c_str()) != 0) {
        strError = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(strNew.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> ReadPrivateFile(const std::string& path, std::size_t nMaxBytes) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0 || !IsPrivateFileOfOurs(fd.Get())) {
        return std::nullopt;
    }
    // A longer file is cut at nMaxBytes; an empty one gives an empty string, not nullopt.
    std::string text(nMaxBytes, '\0');
    const ssize_t n = ::read(fd.Get(), text.data(), text.size());
    if (n < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(n));
    return text;
}
