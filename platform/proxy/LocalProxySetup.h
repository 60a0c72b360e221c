#pragma once
// Where the program's own proxy lives and what brings it up: port 8888 on 127.0.0.1, the
// tinyproxy configuration and the keeper installed with the program, unless a test moved
// them, so that the requests (LocalProxyAddress in LocalProxy.h) and the start-up (ProxyUse.h)
// move together.
#include <cstdint>
#include <string>

struct LocalProxySetup {
    std::uint16_t port = 0;
    std::string strConfig; // the tinyproxy configuration, naming that port
    std::string strKeeper; // the keeper executable
};

// The program's own setup: port 8888, the installed configuration and keeper, unless a test
// moved them (SetLocalProxyForTests).
LocalProxySetup CurrentLocalProxySetup();

// The tinyproxy configuration installed with the program: share/torvane/tinyproxy.conf
// under the prefix the executable lives in (bin/ when installed, ui/ in the build tree).
std::string LocalProxyConfigFile();

// The keeper installed with the program: libexec/torvane/torvane-proxy-keeper under the
// same prefix.
std::string LocalProxyKeeperExecutable();

// The port on 127.0.0.1 the program's proxy serves: 8888, unless a test moved it.
std::uint16_t LocalProxyPort();

// Lets tests use another port on 127.0.0.1, a configuration naming that port and the keeper
// of the build tree, instead of 8888 and the installed files; applies to ProxyUse objects made
// afterwards and to the address requests are sent to (LocalProxyAddress). Port 0 goes back
// to the program's own.
void SetLocalProxyForTests(std::uint16_t port, std::string configFile, std::string keeper);
