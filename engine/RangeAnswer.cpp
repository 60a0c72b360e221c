#include "engine/RangeAnswer.h"

#include "engine/HeaderValues.h"

namespace {

bool IsWholeFile(const ExpectedRange& range) {
    return range.nFirst == 0 && range.nFileSize != 0 && range.nLast == range.nFileSize - 1;
}

} // namespace

bool IsRangeStatus(LONG nStatus, const ExpectedRange& range) {
    return nStatus == kPartialContent || (nStatus == kOk && IsWholeFile(range));
}

LONGLONG RangeAnswerSpan(const IResponseHead& head, const ExpectedRange& range) {
    const auto nSpan = static_cast<LONGLONG>(range.nLast - range.nFirst + 1);
    if (!IsRangeStatus(head.Status(), range)) {
        return -1;
    }
    CString strContentRange;
    if (head.Header("Content-Range", strContentRange)) {
        if (!IsContentRange(strContentRange, range.nFirst, range.nLast, range.nFileSize)) {
            return -1;
        }
    } else if (head.Status() == kPartialContent) {
        return -1;
    }
    CString strLength;
    if (head.Header("Content-Length", strLength) && ParseContentLength(strLength) != nSpan) {
        return -1;
    }
    // Bytes of another version would be written beside those of the probed one.
    if (!IsWholeFile(range) && !IsSameVersion(head, range.version)) {
        return -1;
    }
    return nSpan;
}
