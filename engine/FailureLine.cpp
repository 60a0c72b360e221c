#include "engine/FailureLine.h"

#include <QRegularExpression>

#include <cstdio>

CString MaskPasswords(const CString& strText) {
    // The scheme, "//", the user name, then the password up to the last "@" before the path
    // (a password may hold an "@" of its own).
    static const QRegularExpression kUserInfo(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/?#@\s:]*):[^/?#\s]*@)"));
    QString strMasked = strText.ToQString();
    strMasked.replace(kUserInfo, QStringLiteral(R"(\1:***@)"));
    return CString(strMasked);
}

CString FailureLine(const CString& strUrl, const CString& strReason) {
    return MaskPasswords(
        CString(QStringLiteral("torvane: %1: %2").arg(strUrl.ToQString(), strReason.ToQString())));
}

void PrintFailureLine(const CString& strUrl, const CString& strReason) {
    std::fprintf(stderr, "%s\n", FailureLine(strUrl, strReason).ToUtf8().c_str());
    std::fflush(stderr);
}
