#include "engine/TargetPath.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Whether the decoded text can stand as a file name: no "/", and no control character
// (NUL, a line break, an escape, DEL, ...), which would garble listings and terminals.
bool IsSafeFileName(const QString& strName) {
    return std::none_of(strName.begin(), strName.end(), [](QChar ch) {
        return ch == QLatin1Char('/') || ch.category() == QChar::Other_Control;
    });
}

// The text a percent-encoded name stands for ("%E4%B8%AD.zip" is "中.zip"), as a browser shows
// it; the name unchanged when it decodes to no UTF-8 text, or to one that is not a safe file
// name.
CString DecodedFileName(const CString& strName) {
    if (!strName.ToQString().contains(QLatin1Char('%'))) {
        return strName;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(strName.ToQString().toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString strDecoded = decoder.decode(bytes);
    if (decoder.hasError() || !IsSafeFileName(strDecoded)) {
        return strName;
    }
    return CString(strDecoded);
}

} // namespace

CString FileNameFromUrl(const CString& strUrl) {
    return DecodedFileName(strUrl.Mid(strUrl.ReverseFind(L'/') + 1));
}

CString MakeTargetPath(CString strFolder, const CString& strFileName) {
    strFolder.TrimRight(L'/');
    strFolder += CString(L"/");
    strFolder += strFileName;
    return strFolder;
}
