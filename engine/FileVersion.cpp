#include "engine/FileVersion.h"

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
    return {HeaderOrEmpty(pHttpReq, L"ETag"), HeaderOrEmpty(pHttpReq, L"Last-Modified")};
}

CString IfRangeValue(const FileVersion& version) {
    if (!version.strETag.IsEmpty() && !IsWeak(version.strETag.ToQString())) {
        return version.strETag;
    }
    return version.strLastModified;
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
