#include "platform/core/UrlEscape.h"

#include "platform/core/IdnHost.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Whether a control character begins at nAt: C0, DEL, or a C1 one (U+0080 to U+009F, which
// UTF-8 writes as C2 80 to C2 9F).
bool IsControlAt(std::string_view text, std::size_t nAt) {
    const auto ch = static_cast<unsigned char>(text[nAt]);
    if (ch == 0xC2 && nAt + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[nAt + 1]);
        return next >= 0x80 && next <= 0x9F;
    }
    return ch < 0x20 || ch == 0x7F;
}

bool NeedsEscape(std::string_view text, std::size_t nAt) {
    const auto ch = static_cast<unsigned char>(text[nAt]);
    return ch >= 0x80 || kUnsafe.find(text[nAt]) != std::string_view::npos ||
           (ch == '%' && !IsPercentEscape(text, nAt));
}

// Where the authority "[user@]host[:port]" begins: after "scheme://".
std::size_t AuthorityStart(std::string_view url) {
    const std::size_t nScheme = url.find("://");
    return nScheme == std::string_view::npos ? 0 : nScheme + 3;
}

// Where the path begins: after the authority, at the first "/", "?" or "#".
std::size_t PathStart(std::string_view url) {
    return std::min(url.find_first_of("/?#", AuthorityStart(url)), url.size());
}

// The URL with its host in ASCII: an international name in its IDNA form, so that libcurl
// never has to convert it by the locale. Nothing when the host has no such form.
std::optional<std::string> WithAsciiHost(const std::string& url) {
    const std::size_t nAuthority = AuthorityStart(url);
    const std::string authority = url.substr(nAuthority, PathStart(url) - nAuthority);
    const std::size_t nAt = authority.rfind('@');
    const std::size_t nHost = nAt == std::string::npos ? 0 : nAt + 1;
    // A host beyond ASCII is a name, never an IPv6 literal, so a ":" after it starts the port;
    // an ASCII host comes back as it is, however it was cut.
    const std::size_t nHostEnd = std::min(authority.find(':', nHost), authority.size());
    const std::optional<std::string> host =
        AsciiHostName(authority.substr(nHost, nHostEnd - nHost));
    if (!host) {
        return std::nullopt;
    }
    return url.substr(0, nAuthority) + authority.substr(0, nHost) + *host +
           url.substr(nAuthority + nHostEnd);
}

} // namespace

std::optional<std::string> EscapedUrl(const QString& strUrl) {
    const std::optional<std::string> asciiHost = WithAsciiHost(strUrl.toStdString());
    if (!asciiHost) {
        return std::nullopt;
    }
    const std::string& utf8 = *asciiHost;
    std::string escaped;
    escaped.reserve(utf8.size());
    const std::size_t nPath = PathStart(utf8);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (IsControlAt(utf8, i)) {
            return std::nullopt;
        }
        const auto ch = static_cast<unsigned char>(utf8[i]);
        if (i >= nPath && NeedsEscape(utf8, i)) {
            escaped += '%';
            escaped += kHexDigits[ch >> 4];
            escaped += kHexDigits[ch & 0x0F];
        } else {
            escaped += utf8[i];
        }
    }
    return escaped;
}
