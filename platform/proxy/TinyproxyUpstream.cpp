#include "platform/proxy/TinyproxyUpstream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>

namespace {

// tinyproxy builds "user:password" into a buffer of this size for the Proxy-Authorization
// header and drops the whole upstream, connecting directly, when it does not fit.
constexpr std::size_t kHttpCredentialLimit = 257;
// A SOCKS5 user name or password is at most 255 bytes (RFC 1929).
constexpr std::size_t kSocksCredentialLimit = 255;

bool IsIpv4(const std::string& text) {
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// What tinyproxy takes as a host name in its configuration: [-a-z0-9._]+, in either case.
// (Not isalnum: the locale may count letters beyond ASCII.)
bool IsPlainName(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c) || c == '-' ||
               c == '.' || c == '_';
    });
}

bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// tinyproxy's type for the protocol; empty for one it cannot forward through.
std::string UpstreamType(ProxyAddress::Protocol protocol) {
    switch (protocol) {
    case ProxyAddress::Protocol::Http:
        return "http";
    case ProxyAddress::Protocol::Socks4:
    case ProxyAddress::Protocol::Socks4a:
        return "socks4";
    case ProxyAddress::Protocol::Socks5:
    case ProxyAddress::Protocol::Socks5h:
        return "socks5";
    case ProxyAddress::Protocol::Https:
        break;
    }
    return {};
}

// Why tinyproxy cannot be given the address's user name and password; empty when it can.
// Its configuration line ends the user name at the first ':' and the password at an '@'.
std::string CredentialProblem(const ProxyAddress& address) {
    const std::string& user = address.user;
    const std::string& password = address.password;
    if (user.find(':') != std::string::npos || password.find('@') != std::string::npos ||
        HasControl(user) || HasControl(password)) {
        return "holds a user name with ':' or a password with '@' or a control character, "
               "which tinyproxy cannot take";
    }
    switch (address.protocol) {
    case ProxyAddress::Protocol::Http:
        return user.size() + 1 + password.size() > kHttpCredentialLimit
                   ? "holds a user name and password longer than tinyproxy takes"
                   : "";
    case ProxyAddress::Protocol::Socks5:
    case ProxyAddress::Protocol::Socks5h:
        return user.size() > kSocksCredentialLimit || password.size() > kSocksCredentialLimit
                   ? "holds a user name or password longer than SOCKS5 takes"
                   : "";
    default:
        return "holds a user name, which tinyproxy cannot send to a SOCKS4 proxy";
    }
}

// "Upstream <type> [user:password@]host:port", or why it cannot be written.
std::string UpstreamLine(const ProxyAddress& address, std::string& line) {
    const std::string type = UpstreamType(address.protocol);
    if (type.empty()) {
        return "names an HTTPS proxy, which tinyproxy cannot forward through";
    }
    if (!IsIpv4(address.host) && !IsPlainName(address.host)) {
        return "names its host in a form tinyproxy cannot take (IPv6, or beyond ASCII)";
    }
    std::string credentials;
    if (!address.user.empty() || !address.password.empty()) {
        if (std::string problem = CredentialProblem(address); !problem.empty()) {
            return problem;
        }
        credentials = address.user + ":" + address.password + "@";
    }
    line =
        "Upstream " + type + " " + credentials + address.host + ":" + std::to_string(address.port);
    return {};
}

std::string NoneLine(const std::string& match) {
    return "Upstream none \"" + match + "\"";
}

// "a.b.c.d/bits" as curl reads it: bits 0 and 32 ask for the address itself, more than 32
// match nothing. Appends the line for it; false when the entry is not of that form.
bool AddNetworkLine(const std::string& entry, std::vector<std::string>& lines) {
    const std::size_t slash = entry.find('/');
    const std::string bitsText = entry.substr(slash + 1);
    if (slash == std::string::npos || !IsIpv4(entry.substr(0, slash)) || bitsText.empty() ||
        bitsText.size() > 2 || !std::all_of(bitsText.begin(), bitsText.end(), IsAsciiDigit)) {
        return false;
    }
    const int bits = std::atoi(bitsText.c_str());
    if (bits == 0 || bits == 32) {
        lines.push_back(NoneLine(entry.substr(0, slash)));
    } else if (bits < 32) {
        lines.push_back(NoneLine(entry));
    }
    return true;
}

// curl ignores one dot at either end of an entry, and an entry matches the name itself and
// every name under it; tinyproxy's ".name" matches only the names under it.
void AddNoProxyLines(std::string entry, std::vector<std::string>& lines) {
    if (!entry.empty() && entry.back() == '.') {
        entry.pop_back();
    }
    if (!entry.empty() && entry.front() == '.') {
        entry.erase(0, 1);
    }
    if (IsIpv4(entry)) {
        lines.push_back(NoneLine(entry));
        return;
    }
    if (AddNetworkLine(entry, lines) || !IsPlainName(entry)) {
        return;
    }
    lines.push_back(NoneLine(entry));
    // Digits and dots alone are no name to look under; ".2.3" would match 10.1.2.3.
    if (!std::all_of(entry.begin(), entry.end(),
                     [](char c) { return IsAsciiDigit(c) || c == '.'; })) {
        lines.push_back(NoneLine("." + entry));
    }
}

} // namespace

UpstreamLines TinyproxyUpstreamLines(const ProxyEnvironment& environment) {
    if (environment.bNoProxyForAll) {
        return {};
    }
    for (const SchemeProxy* pProxy : {&environment.https, &environment.http}) {
        if (!pProxy->problem.empty()) {
            return {{}, pProxy->variable + " " + pProxy->problem};
        }
    }
    const SchemeProxy& chosen = environment.https.address ? environment.https : environment.http;
    if (!chosen.address) {
        return {};
    }
    std::string upstream;
    if (std::string problem = UpstreamLine(*chosen.address, upstream); !problem.empty()) {
        return {{}, chosen.variable + " " + problem};
    }
    UpstreamLines result;
    for (const std::string& entry : environment.noProxy) {
        AddNoProxyLines(entry, result.lines);
    }
    // tinyproxy tries the default upstream last wherever it stands; written last, it reads so.
    result.lines.push_back(upstream);
    return result;
}
