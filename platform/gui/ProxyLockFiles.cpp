/*
 * Builds the paths of two lock files for a port and takes flock locks on such files.
 * ProxyLockPathsFor settles on a directory, XDG_RUNTIME_DIR when it is usable and a private one
 * under /tmp otherwise, and derives both names from one stem. FileLock does its work in the
 * constructor: it opens the file, then retries until the lock is taken or the limit passes, ending
 * with either m_bHeld or m_strError set.
 */
#include "platform/gui/ProxyLockFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(10);

bool IsDirectory(const char* pszPath) {
    struct stat info {};
    return ::stat(pszPath, &info) == 0 && S_ISDIR(info.st_mode);
}

// /tmp/torvane-<uid>, made when missing, and used only when it is a real directory of this
// user that no one else can enter: another user must not hold our locks.
std::optional<std::string> PrivateTmpDirectory(std::string& strError) {
    const std::string strDir = "/tmp/torvane-" + std::to_string(::getuid());
    // A directory left by an earlier run gives EEXIST, which is no failure here; the checks below
    // decide whether it may be used.
    if (::mkdir(strDir.c_str(), 0700) != 0 && errno != EEXIST) {
        strError = "cannot make " + strDir + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link planted under this name fails the directory
    // test. Any group or other bit refuses it too: 0750 & 0077 leaves 0050, while 0700 leaves 0.
    if (::lstat(strDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
        strError = strDir + " is not a private directory of this user";
        return std::nullopt;
    }
    return strDir;
}

} // namespace

std::optional<ProxyLockPaths> ProxyLockPathsFor(std::uint16_t port, std::string& strError) {
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    std::optional<std::string> strDir;
    if (pszRuntime != nullptr && pszRuntime[0] == '/' && IsDirectory(pszRuntime)) {
        strDir = pszRuntime;
    } else {
        strDir = PrivateTmpDirectory(strError);
    }
    if (!strDir) {
        return std::nullopt;
    }
    const std::string strStem = *strDir + "/torvane-proxy-" + std::to_string(port);
    return ProxyLockPaths{strStem + ".users", strStem + ".start"};
}

FileLock::FileLock(const std::string& strPath, Kind kind, std::chrono::milliseconds limit) {
    // An flock lock lasts as long as any copy of the descriptor, so O_CLOEXEC keeps an executed
    // child from holding on to it.
    m_fd.Reset(::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (m_fd.Get() < 0) {
        m_strError = "cannot open " + strPath + ": " + std::strerror(errno);
        return;
    }
    const int operation = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::flock(m_fd.Get(), operation) != 0) {
        const int error = errno;
        // The deadline is looked at only after a failed try, so even a zero limit gets one
        // attempt.
        if ((error != EWOULDBLOCK && error != EINTR) ||
            std::chrono::steady_clock::now() > deadline) {
            m_strError = "cannot lock " + strPath + ": " +
                         (error == EWOULDBLOCK ? std::string("held too long by another process")
                                               : std::string(std::strerror(error)));
            return;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    m_bHeld = true;
}
