#include "engine/RangeAnswer.h"

#include "engine/HeaderValues.h"

LONG RangeAnswerSpan(const IResponseHead& head, const ExpectedRange& range) {
    const auto nSpan = static_cast<LONG>(range.nLast - range.nFirst + 1);
    CString strContentRange;
    if (head.Status() != kPartialContent || !head.Header("Content-Range", strContentRange) ||
        !IsContentRange(strContentRange, range.nFirst, range.nLast, range.nFileSize)) {
        return -1;
    }
    CString strLength;
    if (head.Header("Content-Length", strLength) && ParseContentLength(strLength) != nSpan) {
        return -1;
    }
    return nSpan;
}
