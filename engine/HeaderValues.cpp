#include "engine/HeaderValues.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

bool IsAllDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) {
        return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    });
}

// A run of decimal digits as a value, or nothing when it is not one or exceeds 2^31 - 1.
std::optional<UINT> ParseSmallDecimal(QStringView text) {
    if (!IsAllDigits(text)) {
        return std::nullopt;
    }
    bool bOk = false;
    const qulonglong nValue = text.toULongLong(&bOk, 10);
    if (!bOk || nValue > static_cast<qulonglong>(std::numeric_limits<LONG>::max())) {
        return std::nullopt;
    }
    return static_cast<UINT>(nValue);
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
