#include "engine/TargetPath.h"

#include "platform/core/UrlEscape.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// Characters that change how the text around them reads: the bidirectional embeddings,
// overrides and isolates (U+202E shows "evil\u202Efdp.exe" as "evilexe.pdf") and the line
// and paragraph separators.
bool IsLayoutControl(char16_t ch) {
    return (ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069) || ch == 0x2028 ||
           ch == 0x2029;
}

// Whether the decoded text can stand as a file name as it reads: no "/", no control
// character (NUL, a line break, an escape, DEL, the C1 set...), which would garble listings
// and terminals, and no layout control, which would make the name read as another.
bool IsSafeFileName(const QString& strName) {
    return std::none_of(strName.begin(), strName.end(), [](QChar ch) {
        return ch == QLatin1Char('/') || ch.category() == QChar::Other_Control ||
               IsLayoutControl(ch.unicode());
    });
}

// The text a percent-encoded name stands for, or nothing unless every "%" begins an escape
// of two hex digits and the bytes are whole UTF-8 (a Latin-1 "caf%E9" is no UTF-8 text).
std::optional<QString> StrictlyDecoded(const QString& strName) {
    const std::string typed = strName.toStdString();
    for (std::size_t i = typed.find('%'); i != std::string::npos; i = typed.find('%', i + 1)) {
        if (!IsPercentEscape(typed, i)) {
            return std::nullopt;
        }
    }
    // Stateless: a sequence cut short at the end is an error, not a wait for more bytes. A
    // byte order mark in front is a character of the name like any other, not one to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString strDecoded = decoder.decode(QByteArray::fromStdString(PercentDecoded(typed)));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return strDecoded;
}

// Characters that do not show as themselves: controls (Cc), format characters (Cf: the
// bidirectional marks, the zero-width space, the byte order mark) and the line and paragraph
// separators.
bool IsInvisible(char32_t ch) {
    switch (QChar::category(ch)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The name as it may be saved, cleaned as browsers clean theirs: no leading dot, which would
// make it a hidden file such as ".bashrc" in the home folder, and "_" for every invisible
// character, judged by code point so that one beyond the first plane counts too.
CString CleanedFileName(const QString& strName) {
    std::u32string name = strName.toStdU32String();
    name.erase(0, name.find_first_not_of(U'.'));
    std::replace_if(name.begin(), name.end(), IsInvisible, U'_');
    return CString(QString::fromStdU32String(name));
}

} // namespace

CString FileNameFromUrl(const CString& strUrl) {
    const CString strTyped = strUrl.Mid(strUrl.ReverseFind(L'/') + 1);
    const std::optional<QString> strDecoded = StrictlyDecoded(strTyped.ToQString());
    if (!strDecoded || !IsUsableFileName(*strDecoded) || !IsSafeFileName(*strDecoded)) {
        return CleanedFileName(strTyped.ToQString());
    }
    return CleanedFileName(*strDecoded);
}

bool IsUsableFileName(const CString& strName) {
    const QString& strText = strName.ToQString();
    return !strText.isEmpty() && strText != QLatin1String(".") && strText != QLatin1String("..");
}

CString MakeTargetPath(CString strFolder, const CString& strFileName) {
    strFolder.TrimRight(L'/');
    strFolder += CString(L"/");
    strFolder += strFileName;
    return strFolder;
}
