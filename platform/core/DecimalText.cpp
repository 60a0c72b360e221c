#include "platform/core/DecimalText.h"

#include <cstdint>

std::optional<UINT> ParseDecimal(QStringView text, UINT nMax) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    std::uint64_t nValue = 0; // at most nMax before each step, so the next one cannot overflow
    for (const QChar ch : text) {
        if (ch < u'0' || ch > u'9') {
            return std::nullopt;
        }
        nValue = nValue * 10 + static_cast<unsigned>(ch.unicode() - u'0');
        if (nValue > nMax) {
            return std::nullopt;
        }
    }
    return static_cast<UINT>(nValue);
}
