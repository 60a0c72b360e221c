/*
 * Turns the proxy variables into addresses, through a lookup function so that a caller can supply
 * an environment of its own. For each scheme a variable is picked by precedence, then its text is
 * taken apart in order: scheme, end of the authority, user and password, host and port. A text
 * that fails on the way yields a problem in place of an address. The no_proxy list is split
 * separately and its entries are not checked here.
 */
#include "platform/proxy/ProxyEnvironment.h"

#include "platform/core/PercentEscape.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace {

// A variable's name and value, or an empty name when none of those asked for is set.
struct SetVariable {
    std::string name;
    std::string value;
};

// The order of names is the precedence. A variable set to the empty text counts as found and ends
// the search, so the caller gets its name with an empty value; an empty name alone means that none
// was set.
SetVariable FirstSet(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
    for (const char* pszName : names) {
        if (std::optional<std::string> value = lookup(pszName)) {
            return {pszName, std::move(*value)};
        }
    }
    return {};
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters only, whatever the locale.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
    return text;
}

std::optional<ProxyAddress::Protocol> ProtocolOfScheme(const std::string& scheme) {
    using Protocol = ProxyAddress::Protocol;
    static const std::pair<const char*, Protocol> kSchemes[] = {
        {"http", Protocol::Http},       {"https", Protocol::Https},
        {"socks", Protocol::Socks4},    {"socks4", Protocol::Socks4},
        {"socks4a", Protocol::Socks4a}, {"socks5", Protocol::Socks5},
        {"socks5h", Protocol::Socks5h},
    };
    for (const auto& [pszScheme, protocol] : kSchemes) {
        if (Lower(scheme) == pszScheme) {
            return protocol;
        }
    }
    return std::nullopt;
}

// "1" to "65535", or none.
std::optional<std::uint16_t> PortNumber(const std::string& text) {
    // The digit check refuses "+80" and " 80", which strtol would accept, and five digits at most
    // cannot overflow a long. Leading zeros pass: "00080" is 80.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const long port = std::strtol(text.c_str(), nullptr, 10);
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

// Splits "host", "host:port", "[v6]" or "[v6]:port" into the address; false when malformed.
bool ReadHostAndPort(const std::string& text, ProxyAddress& address) {
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // After the bracket the text must end or go on with a colon: "[::1]3128" is refused.
        if (close == std::string::npos || (close + 1 < text.size() && text[close + 1] != ':')) {
            return false;
        }
        // For "[::1]:3128" the bracket closes at 4: the host is the 3 characters from 1, "::1",
        // and the port starts at 6.
        address.host = text.substr(1, close - 1);
        portText = close + 1 < text.size() ? text.substr(close + 2) : std::string();
    } else {
        // Without brackets the first colon ends the host, so a bare "::1" has an empty host and is
        // refused below.
        const std::size_t colon = text.find(':');
        address.host = text.substr(0, colon);
        portText = colon != std::string::npos ? text.substr(colon + 1) : std::string();
    }
    if (address.host.empty()) {
        return false;
    }
    address.host = Lower(address.host); // names are the same in either case
    // "host:" counts as having no port and gets the default too. The default depends on the
    // protocol, which the caller must have set before this call.
    if (portText.empty()) {
        address.port = address.protocol == ProxyAddress::Protocol::Https ? 443 : 1080;
        return true;
    }
    const std::optional<std::uint16_t> port = PortNumber(portText);
    address.port = port.value_or(0);
    return port.has_value();
}

// "[scheme://][user[:password]@]host[:port][/...]", as curl takes a proxy address.
SchemeProxy ReadProxyAddress(SetVariable variable) {
    SchemeProxy proxy{std::move(variable.name), std::nullopt, {}};
    const std::string& text = variable.value;
    // The parts gather here and move into the result only after the last check, so a problem never
    // comes with a half-read address.
    ProxyAddress address;
    std::size_t start = 0;
    if (const std::size_t separator = text.find("://"); separator != std::string::npos) {
        const std::optional<ProxyAddress::Protocol> protocol =
            ProtocolOfScheme(text.substr(0, separator));
        if (!protocol) {
            proxy.problem = "names a kind of proxy curl does not know";
            return proxy;
        }
        address.protocol = *protocol;
        start = separator + 3;
    }
    std::string authority = text.substr(start, text.find_first_of("/?#", start) - start);
    if (const std::size_t at = authority.find('@'); at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        // Decoding comes after the splits at "@" and ":", so an escaped %40 or %3A stays part of
        // the name or password and does not separate anything.
        address.user = PercentDecoded(userInfo.substr(0, colon));
        if (colon != std::string::npos) {
            address.password = PercentDecoded(userInfo.substr(colon + 1));
        }
        authority.erase(0, at + 1);
    }
    if (!ReadHostAndPort(authority, address)) {
        proxy.problem = "is not a proxy address of the form [scheme://][user:password@]host[:port]";
        return proxy;
    }
    proxy.address = std::move(address);
    return proxy;
}

SchemeProxy ReadSchemeProxy(const EnvironmentLookup& lookup,
                            std::initializer_list<const char*> ownNames) {
    SetVariable variable = FirstSet(lookup, ownNames);
    // The name is tested, not the value: with http_proxy set to the empty text the fallback is
    // skipped, and the result below carries the variable's name with neither address nor problem.
    if (variable.name.empty()) {
        variable = FirstSet(lookup, {"all_proxy", "ALL_PROXY"});
    }
    if (variable.value.empty()) {
        return SchemeProxy{std::move(variable.name), std::nullopt, {}};
    }
    return ReadProxyAddress(std::move(variable));
}

std::vector<std::string> NoProxyEntries(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    // Runs of separators make no empty entries. In "a.com, b.org" the first entry ends at 5 and
    // the next starts at 7; its end is npos, so substr takes the rest and the next search, from
    // npos, ends the loop.
    while ((start = text.find_first_not_of(", \t", start)) != std::string::npos) {
        const std::size_t end = text.find_first_of(", \t", start);
        entries.push_back(text.substr(start, end - start));
        start = end;
    }
    return entries;
}

} // namespace

ProxyEnvironment ReadProxyEnvironment(const EnvironmentLookup& lookup) {
    ProxyEnvironment environment;
    environment.http = ReadSchemeProxy(lookup, {"http_proxy"});
    environment.https = ReadSchemeProxy(lookup, {"https_proxy", "HTTPS_PROXY"});
    const std::string noProxy = FirstSet(lookup, {"no_proxy", "NO_PROXY"}).value;
    // As a view: GCC 12 warns wrongly (-Wmaybe-uninitialized) of the string's compare at -O2.
    environment.bNoProxyForAll = std::string_view(noProxy) == "*";
    // Only a lone "*" sets the flag; "*,a.com" is split into the entries "*" and "a.com".
    if (!environment.bNoProxyForAll) {
        environment.noProxy = NoProxyEntries(noProxy);
    }
    return environment;
}

ProxyEnvironment ReadProxyEnvironment() {
    return ReadProxyEnvironment([](const char* pszName) -> std::optional<std::string> {
        const char* pszValue = std::getenv(pszName);
        // A null pointer becomes nullopt and an empty text stays a value, the difference FirstSet
        // relies on.
        return pszValue != nullptr ? std::optional<std::string>(pszValue) : std::nullopt;
    });
}
