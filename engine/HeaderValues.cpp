#include "engine/HeaderValues.h"

#include "platform/core/DecimalText.h"

#include <limits>
#include <optional>

namespace {

// The engine keeps sizes and offsets in 32-bit signed integers: nothing past 2^31 - 1.
std::optional<UINT> ParseSmallDecimal(QStringView text) {
    return ParseDecimal(text, static_cast<UINT>(std::numeric_limits<LONG>::max()));
}

} // namespace

LONG ParseContentLength(const CString& strValue) {
    const std::optional<UINT> nLength =
        ParseSmallDecimal(QStringView(strValue.ToQString()).trimmed());
    return nLength ? static_cast<LONG>(*nLength) : -1;
}

bool IsContentRange(const CString& strValue, UINT nFirst, UINT nLast, UINT nFileSize) {
    const QLatin1String unit("bytes ");
    const QStringView text = QStringView(strValue.ToQString()).trimmed();
    if (!text.startsWith(unit, Qt::CaseInsensitive)) {
        return false;
    }
    const QStringView rangeText = text.mid(unit.size()).trimmed();
    const qsizetype nDash = rangeText.indexOf(QLatin1Char('-'));
    const qsizetype nSlash = rangeText.indexOf(QLatin1Char('/'));
    if (nDash < 0 || nSlash < nDash) {
        return false;
    }
    return ParseSmallDecimal(rangeText.first(nDash)) == nFirst &&
           ParseSmallDecimal(rangeText.sliced(nDash + 1, nSlash - nDash - 1)) == nLast &&
           ParseSmallDecimal(rangeText.sliced(nSlash + 1)) == nFileSize;
}
