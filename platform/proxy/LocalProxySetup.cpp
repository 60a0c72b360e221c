/*
 * Answers where the program's proxy is: its port, its configuration and its keeper, handed out as
 * one value. SetLocalProxyForTests stores or drops an override; CurrentLocalProxySetup returns
 * that or builds the installed setup, and the port and address functions ask it, so they follow an
 * override too. A mutex guards the override.
 */
#include "platform/proxy/LocalProxySetup.h"

#include "platform/proxy/LocalProxy.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace {

std::mutex g_testMutex;
std::optional<LocalProxySetup> g_testSetup;

// The files installed beside the executable: <prefix>/<relative> for <prefix>/bin/torvane.
std::string InstalledFile(const char* pszRelative, const char* pszFallback) {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return pszFallback;
    }
    // Two steps up from the executable: /opt/t/bin/torvane gives /opt/t/bin, then /opt/t, so
    // share/x becomes /opt/t/share/x.
    return (exe.parent_path().parent_path() / pszRelative).string();
}

} // namespace

std::string LocalProxyConfigFile() {
    return InstalledFile("share/torvane/tinyproxy.conf", "/usr/share/torvane/tinyproxy.conf");
}

std::string LocalProxyKeeperExecutable() {
    return InstalledFile(TORVANE_LIBEXEC_DIR "/torvane/torvane-proxy-keeper",
                         "/usr/" TORVANE_LIBEXEC_DIR "/torvane/torvane-proxy-keeper");
}

void SetLocalProxyForTests(std::uint16_t port, std::string configFile, std::string keeper) {
    std::lock_guard lock(g_testMutex);
    // Port 0 is the signal to reset; the two paths are then ignored.
    if (port == 0) {
        g_testSetup.reset();
        return;
    }
    g_testSetup = LocalProxySetup{port, std::move(configFile), std::move(keeper)};
}

LocalProxySetup CurrentLocalProxySetup() {
    std::lock_guard lock(g_testMutex);
    if (g_testSetup) {
        // Copied under the lock, so port and paths come from the same override.
        return *g_testSetup;
    }
    return LocalProxySetup{kLocalProxyPort, LocalProxyConfigFile(), LocalProxyKeeperExecutable()};
}

std::uint16_t LocalProxyPort() {
    return CurrentLocalProxySetup().port;
}

std::string LocalProxyAddress(std::uint16_t port) {
    return std::string(kLocalProxyHost) + ":" + std::to_string(port);
}

std::string LocalProxyAddress() {
    return LocalProxyAddress(LocalProxyPort());
}
