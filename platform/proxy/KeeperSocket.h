#pragma once
// The one rendezvous of the running copies with the keeper of the proxy on a port
// (ProxyKeeper.h): a Unix socket, torvane-proxy-<port>.sock, in the proxy's runtime folder
// (ProxyRuntimeDir.h), as OpenSSH's ControlMaster keeps one. Each copy holds one connection to
// it for its life; the keeper answers each connection once with what a copy needs and ends
// when the last has hung up, however the copies ended. The copy that finds no keeper claims
// the socket (binds it) before it starts one, so that of copies starting together one alone
// does; a lock on the runtime folder itself (no file of its own) makes "connect, or claim"
// one step, and an ending keeper holds it until its proxy has stopped. What is said on a
// connection is KeeperProtocol.h's.
#include "platform/core/Descriptor.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The socket's path for the port; nullopt, with the reason in strError, when no private
// folder can be had.
std::optional<std::string> KeeperSocketPath(std::uint16_t port, std::string& strError);

// A copy holds the folder's lock only while it connects; an ending keeper holds it while it
// stops tinyproxy (2 s at most).
inline constexpr std::chrono::milliseconds kKeeperFolderLockLimit = std::chrono::seconds(10);

// A lock on the folder that holds path, released with the object. Taken within limit: the
// wait is for the holder's last descriptor of the folder to close, which releases it.
class KeeperFolderLock {
  public:
    KeeperFolderLock(const std::string& strSocketPath, std::chrono::milliseconds limit);
    KeeperFolderLock(const KeeperFolderLock&) = delete;
    KeeperFolderLock& operator=(const KeeperFolderLock&) = delete;

    bool Held() const { return m_bHeld; }
    const std::string& Error() const { return m_strError; }

  private:
    Descriptor m_fd;
    bool m_bHeld = false;
    std::string m_strError;
};

// A connection to whatever listens at path, or -1 (errno says why).
int ConnectToKeeper(const std::string& strPath);

// What a copy finds at the socket: a connection to a keeper (that may still be starting),
// or the socket claimed for a keeper of its own to take over.
struct KeeperRendezvous {
    Descriptor connection; // to a keeper; -1 when claimed
    Descriptor listener;   // the claimed socket, bound and listening; -1 when connected
    std::string strError;  // why neither, when neither
};

// Connects to the keeper at path, or, when none listens there, claims the socket: one step
// under the folder's lock, waiting at most limit for it.
KeeperRendezvous MeetKeeper(const std::string& strPath, std::chrono::milliseconds limit);
