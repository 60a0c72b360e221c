#include "engine/HeaderValues.h"

#include "platform/core/DecimalText.h"

#include <limits>
#include <optional>
#include <string>

namespace {

// A file offset is a signed 64-bit number: nothing past 2^63 - 1.
std::optional<ULONGLONG> ParseOffset(QStringView text) {
    // Anything but ASCII digits is refused below, so Latin-1 loses nothing that matters.
    const std::string digits = text.toLatin1().toStdString();
    return ParseDecimal(digits, static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()));
}

} // namespace

LONGLONG ParseContentLength(const CString& strValue) {
    const std::optional<ULONGLONG> nLength =
        ParseOffset(QStringView(strValue.ToQString()).trimmed());
    return nLength ? static_cast<LONGLONG>(*nLength) : -1;
}

bool IsContentRange(const CString& strValue, ULONGLONG nFirst, ULONGLONG nLast,
                    ULONGLONG nFileSize) {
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
    return ParseOffset(rangeText.first(nDash)) == nFirst &&
           ParseOffset(rangeText.sliced(nDash + 1, nSlash - nDash - 1)) == nLast &&
           ParseOffset(rangeText.sliced(nSlash + 1)) == nFileSize;
}
