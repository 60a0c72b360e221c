#pragma once
// The keeper of the program's own tinyproxy, run as a process of its own
// (torvane-proxy-keeper) so that the proxy is tied to no one copy of the program. Every
// running copy holds a shared lock on the users' lock file; the keeper starts tinyproxy as
// its child, says on the report descriptor whether it came up, and then lives until it can
// take that lock exclusively (no copy runs any more, however the copies ended), until its
// tinyproxy ends (reaped at once), or until it is asked to stop (SIGTERM, SIGINT, SIGHUP). It
// ends tinyproxy before itself; killed, it takes tinyproxy along. It ignores SIGPIPE, so
// that a starter gone before the report costs it nothing; tinyproxy gets the default back.
#include <cstdint>
#include <string>

struct ProxyKeeperArguments {
    std::uint16_t port = 0;   // tinyproxy's port on 127.0.0.1, as the configuration says
    std::string strConfig;    // tinyproxy's configuration file
    std::string strUsersLock; // the file every running copy holds a shared lock on
    // The configuration is a private copy made for this start, holding secrets: the keeper
    // removes it, and the folder made for it, once tinyproxy has read it.
    bool bRemoveConfig = false;
};

// The argument that sets bRemoveConfig, after the other three.
constexpr char kRemoveConfigArgument[] = "--remove-config";

// The one line the keeper reports once tinyproxy listens ("ready <tinyproxy pid>") or has
// given up ("failed <reason>").
constexpr char kKeeperReady[] = "ready ";
constexpr char kKeeperFailed[] = "failed ";

// Runs the keeper on this process, which must have one thread; its report goes to reportFd,
// which is closed once written. The exit status for the process.
int RunProxyKeeper(const ProxyKeeperArguments& arguments, int reportFd);
