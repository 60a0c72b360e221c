/*
 * Moves the configuration to another port by replacing a single line in its text and writing the
 * result out as a new file.
 */
#include "tests/ui/ProjectProxyConfig.h"

#include "platform/core/LocalProxyAddress.h"
#include "tests/support/TestFiles.h"

#include <stdexcept>

std::string WriteProjectProxyConfig(const std::string& dir, std::uint16_t port) {
    std::string text = ReadFileBytes(TORVANE_PROXY_CONFIG);
    // The newline at each end makes only a whole line match, so "#Port 8888" or "Port 88880" is
    // passed over.
    const std::string portLine = "\nPort " + std::to_string(kLocalProxyPort) + "\n";
    const std::size_t at = text.find(portLine);
    if (at == std::string::npos) {
        throw std::runtime_error("no" + portLine + "line in " + TORVANE_PROXY_CONFIG + ": " + text);
    }
    text.replace(at, portLine.size(), "\nPort " + std::to_string(port) + "\n");
    const std::string path = dir + "/tinyproxy.conf";
    WriteFileBytes(path, text);
    return path;
}
