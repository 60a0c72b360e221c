#include "engine/FileVersion.h"

#include "platform/core/HttpDate.h"

#include <algorithm>
#include <optional>

namespace {

const QLatin1String kWeakPrefix("W/");

QString Trimmed(const CString& strValue) {
    return strValue.ToQString().trimmed();
}

bool IsWeak(const QString& strETag) {
    return strETag.startsWith(kWeakPrefix);
}

QString OpaqueTag(const QString& strETag) {
    return IsWeak(strETag) ? strETag.mid(kWeakPrefix.size()) : strETag;
}

// A quoted text of etagc characters. The obsolete bytes past ASCII are left out: the value
// goes back to the server, and its bytes could not be sent as they came.
bool IsStrongEntityTag(const QString& strETag) {
    const QChar quote(u'"');
    return strETag.size() >= 2 && strETag.front() == quote && strETag.back() == quote &&
           std::all_of(strETag.begin() + 1, strETag.end() - 1, [quote](QChar ch) {
               return ch.unicode() >= 0x21 && ch.unicode() <= 0x7E && ch != quote;
           });
}

// Whether the Last-Modified date is at least a second older than the answer's Date.
bool IsStrongDate(const FileVersion& version) {
    const std::optional<std::int64_t> nModified = ParseHttpDate(version.strLastModified);
    const std::optional<std::int64_t> nDate = ParseHttpDate(version.strDate);
    return nModified && nDate && *nModified + 1 <= *nDate;
}

CString HeaderOrEmpty(IWinHttpRequestPtr& pHttpReq, const wchar_t* pszName) {
    try {
        return CString(Trimmed(pHttpReq->GetResponseHeader(pszName)));
    } catch (const _com_error&) {
        return {}; // the answer lacks it
    }
}

// Whether the answer's value of header pszName, if it has one, matches strExpected under
// bMatches; true when either side has none.
template <typename Matches>
bool AgreesOn(const IResponseHead& head, const char* pszName, const CString& strExpected,
              Matches bMatches) {
    CString strValue;
    if (strExpected.IsEmpty() || !head.Header(pszName, strValue)) {
        return true;
    }
    const QString strAnswer = Trimmed(strValue);
    return strAnswer.isEmpty() || bMatches(strAnswer, strExpected.ToQString());
}

} // namespace

FileVersion ReadFileVersion(IWinHttpRequestPtr pHttpReq) {
    return {HeaderOrEmpty(pHttpReq, L"ETag"), HeaderOrEmpty(pHttpReq, L"Last-Modified"),
            HeaderOrEmpty(pHttpReq, L"Date")};
}

CString IfRangeValue(const FileVersion& version) {
    if (IsStrongEntityTag(version.strETag.ToQString())) {
        return version.strETag;
    }
    if (version.strETag.IsEmpty() && IsStrongDate(version)) {
        return version.strLastModified;
    }
    return {};
}

bool IsSameVersion(const IResponseHead& head, const FileVersion& version) {
    return AgreesOn(head, "ETag", version.strETag,
                    [](const QString& strAnswer, const QString& strProbed) {
                        return OpaqueTag(strAnswer) == OpaqueTag(strProbed);
                    }) &&
           AgreesOn(head, "Last-Modified", version.strLastModified,
                    [](const QString& strAnswer, const QString& strProbed) {
                        return strAnswer == strProbed;
                    });
}
