#pragma once
// Starts the proxy keeper (torvane-proxy-keeper, ProxyKeeper.h) from a process that may
// have many threads: posix_spawn, so nothing but exec runs in the new process. The keeper
// forks away at once, so the process spawned here is reaped before this returns and no
// child of the program is left behind.
#include "platform/proxy/ProxyKeeper.h"

#include <string>

// Starts the keeper executable with the arguments, the claimed socket listenerFd and the
// starter's end starterFd of its connection. Empty once started, else why not; the keeper's
// answer comes on the starter's connection.
std::string SpawnProxyKeeper(const std::string& strKeeper, const ProxyKeeperArguments& arguments,
                             int listenerFd, int starterFd);
