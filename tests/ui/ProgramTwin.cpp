// The program as the exit test starts it: the program's own run (RunGuiProgram) over every
// part the program links, with one difference: given a port and a configuration, it sends
// its requests through 127.0.0.1:<port>, and brings its proxy up there with the build
// tree's keeper, instead of 8888 and the installed keeper, so the test needs no fixed port
// to be free.
// Usage: torvane_twin [PORT CONFIG]
#include "platform/gui/GuiProgram.h"
#include "platform/proxy/ProxyUse.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
#ifdef TORVANE_TEST_THROUGH_PROXY
    constexpr bool bLocalProxy = true;
#else
    constexpr bool bLocalProxy = false;
#endif
    if (argc >= 3) {
        const std::string port = argv[1];
        const unsigned long nPort = std::strtoul(port.c_str(), nullptr, 10);
        if (nPort == 0 || nPort > 65535) {
            std::fprintf(stderr, "torvane_twin: not a port: %s\n", argv[1]);
            return EXIT_FAILURE;
        }
        SetLocalProxyForTests(static_cast<std::uint16_t>(nPort), argv[2], TORVANE_PROXY_KEEPER);
        argv[2] = argv[0];
        return RunGuiProgram(argc - 2, argv + 2, bLocalProxy);
    }
    return RunGuiProgram(argc, argv, bLocalProxy);
}
