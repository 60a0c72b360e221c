#pragma once
// The keeper of the program's own tinyproxy, run as a process of its own
// (torvane-proxy-keeper) so that the proxy is tied to no one copy of the program. Its starter
// hands it the keeper's socket (KeeperSocket.h), claimed and listening, and one end of a
// connection of its own, on which it has sent its proxy settings (KeeperProtocol.h). The
// keeper owns tinyproxy's whole life: it makes a new secret, writes the configuration copy
// that holds it and the settings (TinyproxyConfigFile.h), starts tinyproxy as its child,
// removes the copy once tinyproxy listens, and answers each connection, its starter's first,
// once: tinyproxy's process, credentials and stamp, or why it could not start. It answers
// only this user's processes (SO_PEERCRED), and lives until the last connection has hung up
// (however its copy ended), until its tinyproxy ends (reaped at once), or until it is asked
// to stop (SIGTERM, SIGINT, SIGHUP). Then, holding the runtime folder's lock so that no copy
// finds it half gone, it removes the socket and ends tinyproxy before itself; killed, it
// takes tinyproxy along. It ignores SIGPIPE, so that a copy gone before its answer costs it
// nothing; tinyproxy gets the default back.
#include <cstdint>
#include <string>

struct ProxyKeeperArguments {
    std::uint16_t port = 0; // tinyproxy's port on 127.0.0.1, as the configuration says
    std::string strConfig;  // the installed configuration the copy for tinyproxy is made of
    std::string strSocket;  // the keeper's socket, removed when the keeper ends
};

// The descriptors the keeper is started with: the socket listening, and its starter's
// connection.
constexpr int kKeeperListenerFd = 3;
constexpr int kKeeperStarterFd = 4;

// Runs the keeper on this process, which must have one thread, with the two descriptors
// above. The exit status for the process.
int RunProxyKeeper(const ProxyKeeperArguments& arguments);
