/*
 * Picks a private folder by trying candidates in order and taking the first that passes one shared
 * check. The environment is read into a set of places first, so the choice itself depends only on
 * the places and the user id passed in. Problems travel as text, where an empty string means the
 * folder is fit.
 */
#include "platform/proxy/ProxyRuntimeDir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateMode = S_IRWXU;

// A relative value counts as unset, so the result never depends on the current directory.
std::string FromEnvironment(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && pszValue[0] == '/' ? std::string(pszValue) : std::string();
}

} // namespace

std::string WhyFolderUnfit(const std::string& strDir, uid_t uid) {
    struct stat info {};
    // lstat does not follow a link in the last part of the path, so a link to a good folder fails
    // the next test.
    if (::lstat(strDir.c_str(), &info) != 0) {
        return strDir + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return strDir + " is not a folder";
    }
    if (info.st_uid != uid) {
        return strDir + " belongs to another user";
    }
    // The mask keeps the setuid, setgid and sticky bits too: 01700 is refused just as 0755 is.
    if ((info.st_mode & 07777) != kPrivateMode) {
        return strDir + " is not private (mode 0700)";
    }
    if (uid == ::getuid() && ::access(strDir.c_str(), W_OK | X_OK) != 0) {
        return strDir + " is not writable";
    }
    return {};
}

namespace {

// Makes the folder when missing, then judges it.
std::string MadeAndFit(const std::string& strDir, uid_t uid) {
    // EEXIST may also mean a file, a link or another user's folder, so the check below decides; an
    // existing folder's mode is not changed.
    if (::mkdir(strDir.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
        return "cannot make " + strDir + ": " + std::strerror(errno);
    }
    return WhyFolderUnfit(strDir, uid);
}

std::string HostName() {
    char szHost[HOST_NAME_MAX + 1] = {};
    // The last byte stays zero, so a truncated name is still terminated.
    if (::gethostname(szHost, sizeof szHost - 1) != 0 || szHost[0] == '\0') {
        return "localhost";
    }
    return szHost;
}

} // namespace

RuntimeDirPlaces RuntimeDirPlacesFromEnvironment() {
    RuntimeDirPlaces places{FromEnvironment("XDG_RUNTIME_DIR"), "/tmp",
                            FromEnvironment("XDG_CACHE_HOME")};
    if (places.strCache.empty()) {
        if (const std::string strHome = FromEnvironment("HOME"); !strHome.empty()) {
            places.strCache = strHome + "/.cache";
        }
    }
    return places;
}

std::optional<std::string> ProxyRuntimeDirAmong(const RuntimeDirPlaces& places, uid_t uid,
                                                std::string& strError) {
    std::string strWhyNot;
    if (!places.strRuntime.empty()) {
        strWhyNot = WhyFolderUnfit(places.strRuntime, uid);
        if (strWhyNot.empty()) {
            return places.strRuntime;
        }
    }
    const std::string strTmp = places.strTmp + "/torvane-" + std::to_string(uid);
    const std::string strTmpWhyNot = MadeAndFit(strTmp, uid);
    if (strTmpWhyNot.empty()) {
        return strTmp;
    }
    if (!places.strCache.empty()) {
        const std::string strCache = places.strCache + "/torvane-" + HostName();
        // The cache folder itself may not be there yet on a new account.
        ::mkdir(places.strCache.c_str(), kPrivateMode);
        if (MadeAndFit(strCache, uid).empty()) {
            return strCache;
        }
    }
    // The cache folder's own failure is not reported here.
    strError = "no private folder for the proxy's files (" +
               (strWhyNot.empty() ? strTmpWhyNot : strWhyNot + "; " + strTmpWhyNot) + ")";
    return std::nullopt;
}

std::optional<std::string> ProxyRuntimeDir(std::string& strError) {
    return ProxyRuntimeDirAmong(RuntimeDirPlacesFromEnvironment(), ::getuid(), strError);
}
