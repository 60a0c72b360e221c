/*
 * Passes ASCII names through and converts others with libidn2, trying a second set of mapping
 * rules when the first refuses the name.
 */
#include "platform/core/IdnHost.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

namespace {

struct IdnFree {
    void operator()(char* pText) const { idn2_free(pText); }
};

std::optional<std::string> Lookup(const std::string& utf8Host, int nFlags) {
    char* pAscii = nullptr;
    const int nResult = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8Host.c_str()),
                                       reinterpret_cast<uint8_t**>(&pAscii), nFlags);
    // Takes ownership before the result is checked, so the text is freed with libidn2's own
    // function on every path.
    const std::unique_ptr<char, IdnFree> ascii(pAscii);
    if (nResult != IDN2_OK || ascii == nullptr) {
        return std::nullopt;
    }
    return std::string(ascii.get());
}

} // namespace

std::optional<std::string> AsciiHostName(const std::string& utf8Host) {
    // An empty name counts as ASCII too; "é" (bytes C3 A9) goes on to the conversion.
    if (std::all_of(utf8Host.begin(), utf8Host.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        return utf8Host;
    }
    // curl's own choice: UTS #46 without the transitional mappings, then with them for names
    // only IDNA2003 took.
    if (std::optional<std::string> ascii =
            Lookup(utf8Host, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL)) {
        return ascii;
    }
    return Lookup(utf8Host, IDN2_TRANSITIONAL);
}
