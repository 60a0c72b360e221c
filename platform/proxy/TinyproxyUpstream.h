#pragma once
// The user's proxies as tinyproxy 1.11 "Upstream" lines, so that the program's own proxy
// forwards through them. tinyproxy picks an upstream by the destination's host alone, not
// by its scheme: one proxy serves both, the https one when the two differ (most downloads
// are https, and an HTTP proxy takes plain requests as well as CONNECT). Each no_proxy entry
// becomes "Upstream none" lines matching as curl matches it: a name and every name under it,
// an IPv4 address, an IPv4 network in CIDR form. Entries curl never matches (host:port) and
// IPv6 entries, which tinyproxy cannot match, are left out.
#include "platform/proxy/ProxyEnvironment.h"

#include <string>
#include <vector>

struct UpstreamLines {
    // Empty when no proxy is named: tinyproxy connects directly, as without the lines.
    std::vector<std::string> lines;
    // Why the proxy named cannot be written for tinyproxy, naming the variable but never its
    // text, which may hold a password; empty when it can.
    std::string problem;
};

UpstreamLines TinyproxyUpstreamLines(const ProxyEnvironment& environment);
