// The child of the dying-owner tests: starts a test proxy, or another user's listener, reports
// it, and dies as asked.
// Usage: torvane_dying_proxy_owner killed|aborted|exited [stranger]
#include "tests/support/DyingChild.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/StrangerListener.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

[[noreturn]] void StartAndDie(bool bStranger, Death death) {
    if (bStranger) {
        static const StrangerListener stranger("127.0.0.1", StrangerListener::kStranger, "");
        ReportAndDie({stranger.Pid(), stranger.Port()}, death);
    }
    static const LocalProxy proxy; // lives until the process dies
    ReportAndDie({proxy.Pid(), proxy.Port()}, death);
}

} // namespace

int main(int argc, char* argv[]) {
    const bool bStranger = argc == 3 && std::string(argv[2]) == "stranger";
    const std::optional<Death> death = argc == 2 || bStranger ? DeathNamed(argv[1]) : std::nullopt;
    if (!death) {
        std::fputs("usage: torvane_dying_proxy_owner killed|aborted|exited [stranger]\n", stderr);
        return 2;
    }
    try {
        StartAndDie(bStranger, *death);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torvane_dying_proxy_owner: %s\n", e.what());
        return 1;
    }
}
