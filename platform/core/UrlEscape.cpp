#include "platform/core/UrlEscape.h"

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

// Where the path begins: after "scheme://host[:port]", at the first "/", "?" or "#".
std::size_t PathStart(std::string_view url) {
    const std::size_t nScheme = url.find("://");
    const std::size_t nHost = nScheme == std::string_view::npos ? 0 : nScheme + 3;
    return std::min(url.find_first_of("/?#", nHost), url.size());
}

} // namespace

std::optional<std::string> EscapedUrl(const QString& strUrl) {
    const std::string utf8 = strUrl.toStdString();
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
