#pragma once
// The one home of the address the proxy build sends every request to: the request setup
// names it, the launcher serves it, and the tests hold it against the Port line of the
// packaged tinyproxy configuration.
#include <cstdint>
#include <string>

inline constexpr char kLocalProxyHost[] = "127.0.0.1";
inline constexpr std::uint16_t kLocalProxyPort = 8888;

// "127.0.0.1:<port>", as a proxy setting names it.
inline std::string LocalProxyAddress(std::uint16_t port = kLocalProxyPort) {
    return std::string(kLocalProxyHost) + ":" + std::to_string(port);
}
