/*
 * Reads digits from left to right and gives up at the first character outside 0 to 9, so no
 * partial value comes out. Both overloads feed one template, the QStringView one through a view of
 * the same UTF-16 units, without a copy.
 */
#include "platform/core/DecimalText.h"

namespace {

// One reading for UTF-16 and 8-bit text alike.
template <typename Text> std::optional<std::uint64_t> ParseDigits(Text text, std::uint64_t nMax) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t nValue = 0;
    for (const auto ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        const auto nDigit = static_cast<std::uint64_t>(ch - '0');
        // With nMax 255 and 25 read so far, a 5 passes (250 / 10 is 25) but a 6 does not (249 / 10
        // is 24).
        if (nValue > (nMax - nDigit) / 10) { // the next step would pass nMax (or overflow)
            return std::nullopt;
        }
        nValue = nValue * 10 + nDigit;
    }
    return nValue;
}

} // namespace

std::optional<UINT> ParseDecimal(QStringView text, UINT nMax) {
    const std::optional<std::uint64_t> nValue =
        ParseDigits(std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size())), nMax);
    return nValue ? std::optional<UINT>(static_cast<UINT>(*nValue)) : std::nullopt;
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t nMax) {
    return ParseDigits(text, nMax);
}
