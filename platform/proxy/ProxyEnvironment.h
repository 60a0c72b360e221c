#pragma once
// The proxies the user's environment names, read as curl 7.88 reads them (curl(1),
// ENVIRONMENT): http:// addresses take http_proxy, in lower case only (a CGI program finds a
// request's "Proxy:" header in HTTP_PROXY), https:// addresses https_proxy or HTTPS_PROXY,
// and either falls back to all_proxy or ALL_PROXY when its own is not set; no_proxy or
// NO_PROXY lists the hosts reached directly. The lower-case form wins. A variable set to the
// empty text names no proxy, and all_proxy does not stand in for it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ProxyAddress {
    // As the address's scheme says; none is http. socks:// is SOCKS4, as in curl.
    enum class Protocol { Http, Https, Socks4, Socks4a, Socks5, Socks5h };

    Protocol protocol = Protocol::Http;
    std::string host;       // in lower case; an IPv6 address without its brackets
    std::uint16_t port = 0; // when not given: 443 for an HTTPS proxy, else 1080, as in curl
    std::string user;       // percent-decoded; empty without one
    std::string password;   // percent-decoded; empty without one

    friend bool operator==(const ProxyAddress&, const ProxyAddress&) = default;
};

// What the environment says about the proxy for one scheme.
struct SchemeProxy {
    std::string variable;                // the variable read, e.g. "HTTPS_PROXY"; empty: none set
    std::optional<ProxyAddress> address; // none when no variable is set or it is empty
    // Why the variable's text is not a proxy address, in words that never repeat the text
    // (it may hold a password); empty when it is one or none is set.
    std::string problem;
};

struct ProxyEnvironment {
    SchemeProxy http;  // for http:// addresses
    SchemeProxy https; // for https:// addresses
    // no_proxy is exactly "*": no host goes through a proxy.
    bool bNoProxyForAll = false;
    // Otherwise its entries, as written, split at commas and blanks.
    std::vector<std::string> noProxy;
};

// A variable's value, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* pszName)>;

ProxyEnvironment ReadProxyEnvironment(const EnvironmentLookup& lookup);
// From this process's environment.
ProxyEnvironment ReadProxyEnvironment();
