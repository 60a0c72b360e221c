// The child of ProxyUse's death tests: brings up the proxy as the program does, on the
// port and with the configuration given (and the keeper given, else the built one), reports
// its tinyproxy, and dies as asked.
// Usage: torvane_dying_proxy_user killed|aborted|exited PORT CONFIG [KEEPER]
#include "platform/proxy/ProxyUse.h"
#include "tests/support/DyingChild.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    const bool bArgumentsCount = argc == 4 || argc == 5;
    const std::optional<Death> death = bArgumentsCount ? DeathNamed(argv[1]) : std::nullopt;
    const unsigned long nPort = bArgumentsCount ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (!death || nPort == 0 || nPort > 65535) {
        std::fputs("usage: torvane_dying_proxy_user killed|aborted|exited PORT CONFIG [KEEPER]\n",
                   stderr);
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(nPort);
    SetLocalProxyForTests(port, argv[3], argc == 5 ? argv[4] : TORVANE_PROXY_KEEPER);
    static const ProxyUse proxyUse; // lives until the process dies
    ReportAndDie({proxyUse.ProxyPid(), port}, *death);
}
