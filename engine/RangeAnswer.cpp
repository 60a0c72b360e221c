/*
 * Judges a server's answer from its headers alone and returns a verdict: take the body, with its
 * expected length, or refuse it with a reason. JudgeRangeAnswer sends a file of unknown size to
 * JudgeOpenAnswer; otherwise it checks status, then bounds and length, then version. The order
 * decides which reason is reported when several conditions fail. Nothing is kept between calls, so
 * each verdict depends only on the head, the range and the probed file.
 */
#include "engine/RangeAnswer.h"

#include "engine/FailureReason.h"
#include "engine/HeaderValues.h"

#include <QStringList>

#include <limits>

namespace {

// The test for 0 comes before nFileSize - 1, which would wrap to the largest value for an empty
// file.
bool IsWholeFile(const ByteRange& range, ULONGLONG nFileSize) {
    return range.nStart == 0 && nFileSize != 0 && range.nEnd == nFileSize - 1;
}

QString AskedRangeText(const ByteRange& range, ULONGLONG nFileSize) {
    return QStringLiteral("bytes %1-%2/%3").arg(range.nStart).arg(range.nEnd).arg(nFileSize);
}

// "ETag "a" → "b"" when the answer names another value than the probe saw; empty otherwise.
QString ChangedValidator(const IResponseHead& head, const char* pszName, const CString& strProbed) {
    CString strAnswer;
    // A validator counts as changed only when both sides have it: one the probe never saw, or that
    // the answer leaves out, is no change here. Only the answer's value is trimmed.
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

RangeVerdict Refused(const QString& strReason, LONG nRefusedStatus = 0) {
    RangeVerdict verdict;
    verdict.strRefusal = CString(strReason);
    verdict.nRefusedStatus = nRefusedStatus;
    return verdict;
}

RangeVerdict Taken(std::optional<ULONGLONG> nBodyBytes) {
    RangeVerdict verdict;
    verdict.bTaken = true;
    verdict.nBodyBytes = nBodyBytes;
    return verdict;
}

RangeVerdict RefusedStatus(const IResponseHead& head) {
    // A 200 gets here only for a range that is not the whole file. It is refused without a status,
    // so nRefusedStatus stays 0 and the caller does not take it for a busy server.
    if (head.Status() != kOk) {
        return Refused(StatusFailureReason(head.Status(), head.StatusText()).ToQString(),
                       head.Status());
    }
    return Refused(QStringLiteral("服务器忽略了范围请求，发来整个文件：") +
                   StatusLineText(head.Status(), head.StatusText()));
}

// The checks of the range's bounds and length; a verdict that takes the range when they pass.
RangeVerdict JudgeBounds(const IResponseHead& head, const ByteRange& range, ULONGLONG nFileSize) {
    CString strContentRange;
    // Checked whenever the header is present, even on a 200. For bytes 100-199 of a 1000-byte file
    // it must match "bytes 100-199/1000".
    if (head.Header("Content-Range", strContentRange)) {
        if (!IsContentRange(strContentRange, range.nStart, range.nEnd, nFileSize)) {
            return Refused(QStringLiteral("服务器发来的范围不对：Content-Range: %1（要的是 %2）")
                               .arg(strContentRange.ToQString(), AskedRangeText(range, nFileSize)));
        }
    } else if (head.Status() == kPartialContent) {
        return Refused(QStringLiteral("服务器回答 206 却没有 Content-Range（要的是 %1）")
                           .arg(AskedRangeText(range, nFileSize)));
    }
    const auto nSpan = static_cast<LONGLONG>(range.Length());
    CString strLength;
    // A missing length is accepted; one that does not equal the range's is refused before any of
    // the body is stored.
    if (head.Header("Content-Length", strLength) && ParseContentLength(strLength) != nSpan) {
        return Refused(QStringLiteral("服务器发来的长度不对：Content-Length: %1（要的是 %2 字节）")
                           .arg(strLength.ToQString())
                           .arg(nSpan));
    }
    return Taken(range.Length());
}

// The answer for a file whose size the probe could not learn: a 200 of the same version.
RangeVerdict JudgeOpenAnswer(const IResponseHead& head, const ProbedFile& file) {
    // Comes before the status check, so a 503 that names another ETag is refused as another
    // version, with nRefusedStatus 0.
    const QStringList changes = ChangedValidators(head, file.Version());
    if (!changes.isEmpty()) {
        return ChangedVersion(changes);
    }
    if (head.Status() != kOk) {
        return Refused(StatusFailureReason(head.Status(), head.StatusText()).ToQString(),
                       head.Status());
    }
    CString strLength;
    if (!head.Header("Content-Length", strLength)) {
        return Taken(std::nullopt); // as long as it runs
    }
    const LONGLONG nLength = ParseContentLength(strLength);
    // A negative result marks a length that cannot be used. It must not reach the cast below,
    // which would turn it into a huge body size.
    if (nLength < 0) {
        return Refused(QStringLiteral("服务器给出的文件大小无法使用：Content-Length: %1")
                           .arg(strLength.ToQString()));
    }
    return Taken(static_cast<ULONGLONG>(nLength));
}

} // namespace

RangeVerdict ChangedVersion(const QStringList& changes) {
    // The list can be empty: IsSameVersion may refuse an answer in which no validator was seen to
    // differ. The sentence then stands without a colon and details.
    RangeVerdict verdict = Refused(changes.isEmpty() ? QStringLiteral("服务器上的文件已改变")
                                                     : QStringLiteral("服务器上的文件已改变：") +
                                                           changes.join(QStringLiteral("，")));
    verdict.bOtherVersion = true;
    return verdict;
}

LONGLONG RangeVerdict::BodyAllowance() const {
    // An empty body that was taken gives 0, so a refusal needs a value of its own.
    if (!bTaken) {
        return -1;
    }
    return nBodyBytes ? static_cast<LONGLONG>(*nBodyBytes) : std::numeric_limits<LONGLONG>::max();
}

bool IsRangeStatus(LONG nStatus, const ByteRange& range, ULONGLONG nFileSize) {
    return nStatus == kPartialContent || (nStatus == kOk && IsWholeFile(range, nFileSize));
}

RangeVerdict JudgeRangeAnswer(const IResponseHead& head, const AskedRange& asked,
                              const ProbedFile& file) {
    const std::optional<ULONGLONG> nFileSize = file.FileSize();
    if (!nFileSize) {
        return JudgeOpenAnswer(head, file);
    }
    // An asked range without an end runs to the last byte: from 500 in a file of 1000 bytes it
    // becomes 500-999.
    const ByteRange range{asked.nStart, asked.nEnd.value_or(*nFileSize - 1)};
    const QStringList changes = ChangedValidators(head, file.Version());
    // With If-Range a changed file comes as a 200, whose status alone would read as a server
    // ignoring ranges. The validators are therefore compared before the status is blamed.
    if (!IsRangeStatus(head.Status(), range, *nFileSize)) {
        return changes.isEmpty() ? RefusedStatus(head) : ChangedVersion(changes);
    }
    const RangeVerdict bounds = JudgeBounds(head, range, *nFileSize);
    if (!bounds.bTaken) {
        return bounds;
    }
    // Bytes of another version would be written beside those of the probed one.
    if (!IsWholeFile(range, *nFileSize) && !IsSameVersion(head, file.Version())) {
        return ChangedVersion(changes);
    }
    return bounds;
}

bool IsWholeFileAnswer(const IResponseHead& head, const ProbedFile& file) {
    const std::optional<ULONGLONG> nFileSize = file.FileSize();
    // The size test guards the subtraction in the next line. A 206 for the full range would pass
    // JudgeRangeAnswer too, but shows a server that does serve ranges, hence the demand for 200.
    // JudgeRangeAnswer lets a whole file be of another version, so the version is asked for
    // separately.
    return nFileSize && *nFileSize != 0 && head.Status() == kOk &&
           JudgeRangeAnswer(head, ByteRange{0, *nFileSize - 1}, file).bTaken &&
           IsSameVersion(head, file.Version());
}
