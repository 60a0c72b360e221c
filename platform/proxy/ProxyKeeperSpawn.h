#pragma once
// Starts the proxy keeper (torvane-proxy-keeper, ProxyKeeper.h) from a process that may
// have many threads: posix_spawn, so nothing but exec runs in the new process. The keeper
// forks away at once, so the process spawned here is reaped before this returns and no
// child of the program is left behind.
#include "platform/proxy/ProxyKeeper.h"

#include <chrono>
#include <string>
#include <sys/types.h>

struct KeeperStart {
    bool bReady = false;
    pid_t proxyPid = -1;   // the keeper's tinyproxy, when ready
    std::string strReason; // why not, when not ready
};

// Starts the keeper executable with the arguments and waits, at most limit, for its report.
KeeperStart SpawnProxyKeeper(const std::string& strKeeper, const ProxyKeeperArguments& arguments,
                             std::chrono::milliseconds limit);
