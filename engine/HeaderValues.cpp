/*
 * Turns header text into numbers and rejects whatever is not exact. Both header parsers pass each
 * number through ParseOffset, so one limit holds for them all, and IsContentRange compares the
 * parsed numbers rather than the text.
 */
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
    // The limit in ParseOffset makes the cast keep its value, so -1 cannot be mistaken for a size.
    return nLength ? static_cast<LONGLONG>(*nLength) : -1;
}

bool IsContentRange(const CString& strValue, ULONGLONG nFirst, ULONGLONG nLast,
                    ULONGLONG nFileSize) {
    const std::optional<ContentRange> range = ParseContentRange(strValue);
    // "Bytes 0-9/10" therefore matches 0, 9 and 10 despite its capital.
    return range && range->nFirst == nFirst && range->nLast == nLast &&
           range->nFileSize == nFileSize;
}

std::optional<ContentRange> ParseContentRange(const CString& strValue) {
    const QLatin1String unit("bytes ");
    const QStringView text = QStringView(strValue.ToQString()).trimmed();
    if (!text.startsWith(unit, Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    const QStringView rangeText = text.mid(unit.size()).trimmed();
    const qsizetype nDash = rangeText.indexOf(QLatin1Char('-'));
    const qsizetype nSlash = rangeText.indexOf(QLatin1Char('/'));
    // A missing slash is -1, which is below nDash too, so this one comparison refuses both a
    // missing and an early slash.
    if (nDash < 0 || nSlash < nDash) {
        return std::nullopt;
    }
    const auto nFirst = ParseOffset(rangeText.first(nDash));
    // In "0-99/100" the dash is at 1 and the slash at 4, so two characters from 2 are taken: "99".
    const auto nLast = ParseOffset(rangeText.sliced(nDash + 1, nSlash - nDash - 1));
    const auto nFileSize = ParseOffset(rangeText.sliced(nSlash + 1));
    // The last byte must lie below the size: 0-99/100 passes, 0-100/100 does not, and a size of 0
    // never can.
    if (!nFirst || !nLast || !nFileSize || *nFirst > *nLast || *nLast >= *nFileSize) {
        return std::nullopt;
    }
    return ContentRange{*nFirst, *nLast, *nFileSize};
}
