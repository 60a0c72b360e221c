/*
 * Names the per-port files and takes flocks on them by polling. The paths share one stem in the
 * runtime folder, so they differ only in their suffix. A FileLock opens its file, checks what it
 * opened, then retries a non-blocking flock until it succeeds or the limit passes; its descriptor
 * member keeps the lock for the object's life.
 */
#include "platform/core/ProxyLockFiles.h"

#include "platform/core/ProxyRuntimeDir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(10);

bool IsOwnRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

std::optional<ProxyLockPaths> ProxyLockPathsFor(std::uint16_t port, std::string& strError) {
    const std::optional<std::string> strDir = ProxyRuntimeDir(strError);
    if (!strDir) {
        return std::nullopt;
    }
    const std::string strStem = *strDir + "/torvane-proxy-" + std::to_string(port);
    return ProxyLockPaths{strStem + ".users", strStem + ".start", strStem + ".secret",
                          strStem + ".settings"};
}

FileLock::FileLock(const std::string& strPath, Kind kind, std::chrono::milliseconds limit) {
    m_fd.Reset(::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (m_fd.Get() < 0) {
        m_strError = "cannot open " + strPath + ": " + std::strerror(errno);
        return;
    }
    // Asked of the open descriptor, not the path, so the file checked is the very one that gets
    // locked.
    if (!IsOwnRegularFile(m_fd.Get())) {
        m_strError = strPath + " is not a file of this user";
        m_fd.Reset();
        return;
    }
    const int operation = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The lock is tried before the clock is read, so even a limit of zero makes one attempt.
    while (::flock(m_fd.Get(), operation) != 0) {
        // Saved at once, because the calls below may change errno before the message is built.
        const int error = errno;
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
