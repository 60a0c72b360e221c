#pragma once
// The files through which the running copies of the program share one proxy keeper
// (ProxyKeeper.h), one set per port, in the proxy's runtime folder (ProxyRuntimeDir.h):
//   torvane-proxy-<port>.users   every running copy holds a shared lock on it for its life;
//   torvane-proxy-<port>.start   held exclusively around "is a proxy there? start one",
//                                so that of copies starting together one alone starts it;
//   torvane-proxy-<port>.secret  what the proxy started last asks every request for
//                                (ProxySecret.h);
//   torvane-proxy-<port>.settings a stamp of the proxy settings it was started with.
// The kernel drops a process's locks when it ends, however it ends.
#include "platform/core/Descriptor.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct ProxyLockPaths {
    std::string strUsers;
    std::string strStart;
    std::string strSecret;
    std::string strSettings;
};

// The paths for the port; nullopt, with the reason in strError, when no private folder can
// be had.
std::optional<ProxyLockPaths> ProxyLockPathsFor(std::uint16_t port, std::string& strError);

// An flock on a file of this user, taken within a time limit and released with the object.
class FileLock {
  public:
    enum class Kind { Shared, Exclusive };

    // Opens (creating) the file and takes the lock, waiting at most limit; Held() says
    // whether it was taken, Error() why not. A file of another user is never used: it
    // could be held for ever by that user.
    FileLock(const std::string& strPath, Kind kind, std::chrono::milliseconds limit);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_bHeld; }
    const std::string& Error() const { return m_strError; }

  private:
    Descriptor m_fd;
    bool m_bHeld = false;
    std::string m_strError;
};
