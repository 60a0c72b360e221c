/*
 * Words the reason why an answer to a ranged request was refused. RangeRefusalReason goes through
 * status, Content-Range, Content-Length and version in that order and returns the text for the
 * first that does not fit. It has no result for a good answer, so it is to be called only once an
 * answer has been refused. The helpers before it compare the validators with the probed ones and
 * build the sentences.
 */
#include "engine/RangeRefusal.h"

#include "engine/FailureReason.h"
#include "engine/HeaderValues.h"

#include <QStringList>

namespace {

QString AskedRange(const ExpectedRange& range) {
    return QStringLiteral("bytes %1-%2/%3").arg(range.nFirst).arg(range.nLast).arg(range.nFileSize);
}

// "ETag "a" → "b"" when the answer names another value than the probe saw; empty otherwise.
QString ChangedValidator(const IResponseHead& head, const char* pszName, const CString& strProbed) {
    CString strAnswer;
    // No probed value, or no such header in the answer, means there is nothing to compare and so
    // no change to report.
    if (strProbed.IsEmpty() || !head.Header(pszName, strAnswer) ||
        strAnswer.ToQString().trimmed() == strProbed.ToQString()) {
        return {};
    }
    return QStringLiteral("%1 %2 → %3")
        .arg(QLatin1String(pszName), strProbed.ToQString(), strAnswer.ToQString().trimmed());
}

// The validators of the answer that differ from the probe's, as ChangedValidator says them.
QStringList ChangedValidators(const IResponseHead& head, const FileVersion& version) {
    QStringList changes;
    for (const QString& strChange :
         {ChangedValidator(head, "ETag", version.strETag),
          ChangedValidator(head, "Last-Modified", version.strLastModified)}) {
        if (!strChange.isEmpty()) {
            changes << strChange;
        }
    }
    return changes;
}

CString ChangedVersionReason(const QStringList& changes) {
    return CString(QStringLiteral("服务器上的文件已改变：") + changes.join(QStringLiteral("，")));
}

CString StatusRefusalReason(const IResponseHead& head) {
    if (head.Status() != kOk) {
        return StatusFailureReason(head.Status(), head.StatusText());
    }
    // Only a download at one connection asks for the whole file.
    return CString(QStringLiteral("服务器忽略了范围请求，发来整个文件：") +
                   StatusLineText(head.Status(), head.StatusText()));
}

} // namespace

CString RangeRefusalReason(const IResponseHead& head, const ExpectedRange& range) {
    // Gathered first because two places need it: a status that does not fit, and the end, where
    // nothing else was wrong.
    const QStringList changes = ChangedValidators(head, range.version);
    if (!IsRangeStatus(head.Status(), range)) {
        // A server that honours If-Range answers a changed file with 200 and the new file.
        return changes.isEmpty() ? StatusRefusalReason(head) : ChangedVersionReason(changes);
    }
    CString strContentRange;
    if (head.Header("Content-Range", strContentRange) &&
        !IsContentRange(strContentRange, range.nFirst, range.nLast, range.nFileSize)) {
        return CString(QStringLiteral("服务器发来的范围不对：Content-Range: %1（要的是 %2）")
                           .arg(strContentRange.ToQString(), AskedRange(range)));
    }
    // Only a 206 has to name its range; a 200 that got past the status check may do without.
    if (strContentRange.IsEmpty() && head.Status() == kPartialContent) {
        return CString(QStringLiteral("服务器回答 206 却没有 Content-Range（要的是 %1）")
                           .arg(AskedRange(range)));
    }
    // Both ends are inclusive, hence the 1: bytes 100-199 span 100 bytes, and a Content-Length of
    // 99 is reported as wrong.
    const auto nSpan = static_cast<LONGLONG>(range.nLast - range.nFirst + 1);
    CString strLength;
    if (head.Header("Content-Length", strLength) && ParseContentLength(strLength) != nSpan) {
        return CString(QStringLiteral("服务器发来的长度不对：Content-Length: %1（要的是 %2 字节）")
                           .arg(strLength.ToQString())
                           .arg(nSpan));
    }
    // Status, range and length all fit by now, which leaves the version as the reason for the
    // refusal.
    return ChangedVersionReason(changes);
}
