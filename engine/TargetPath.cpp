#include "engine/TargetPath.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

// The text a percent-encoded name stands for ("%E4%B8%AD.zip" is "中.zip"), as a browser shows
// it; the name unchanged when it decodes to no UTF-8 text, or to one holding "/" or NUL,
// which cannot be a file name.
CString DecodedFileName(const CString& strName) {
    if (!strName.ToQString().contains(QLatin1Char('%'))) {
        return strName;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(strName.ToQString().toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString strDecoded = decoder.decode(bytes);
    if (decoder.hasError() || strDecoded.contains(QLatin1Char('/')) ||
        strDecoded.contains(QChar(0))) {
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
