// The child of the dying-proxy test: starts a test proxy, reports it, and dies as asked.
// Usage: torvane_dying_proxy_owner killed|aborted|exited
#include "tests/support/DyingChild.h"
#include "tests/support/LocalProxy.h"

#include <cstdio>
#include <exception>

int main(int argc, char* argv[]) {
    const std::optional<Death> death = argc == 2 ? DeathNamed(argv[1]) : std::nullopt;
    if (!death) {
        std::fputs("usage: torvane_dying_proxy_owner killed|aborted|exited\n", stderr);
        return 2;
    }
    try {
        static const LocalProxy proxy; // lives until the process dies
        ReportAndDie({proxy.Pid(), proxy.Port()}, *death);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvane_dying_proxy_owner: %s\n", e.what());
        return 1;
    }
}
