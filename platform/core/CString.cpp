/*
 * Turns wide characters into QString text and edits it in place, with every conversion of a single
 * character going through one helper. A character above U+FFFF takes two QString units, so the
 * indexes here count UTF-16 units, not characters. TrimRight and Trim change the object and return
 * it; Mid returns a new one.
 */
#include "platform/core/CString.h"

#include <cstdarg>

namespace {

QString FromWideChar(wchar_t ch) {
    const auto code = static_cast<char32_t>(ch);
    return QString::fromUcs4(&code, 1);
}

void AppendWide(QString& out, const wchar_t* psz) {
    if (psz != nullptr) {
        out += QString::fromWCharArray(psz);
    }
}

} // namespace

CString::CString(const wchar_t* psz) {
    AppendWide(m_str, psz);
}

// A null format gives empty text. Each conversion takes an argument of exactly its type:
// Format(L"%d of %lld%%", 3, 10LL) gives "3 of 10%".
void CString::Format(const wchar_t* pszFormat, ...) {
    QString out;
    va_list args;
    va_start(args, pszFormat);
    for (const wchar_t* p = pszFormat; p != nullptr && *p != L'\0'; ++p) {
        // A lone % at the end is copied as it is, so the step below never passes the terminator.
        if (*p != L'%' || p[1] == L'\0') {
            out += FromWideChar(*p);
            continue;
        }
        switch (*++p) {
        case L'd':
            out += QString::number(va_arg(args, int));
            break;
        case L'l': // "%lld": a 64-bit number
            if (p[1] == L'l' && p[2] == L'd') {
                out += QString::number(va_arg(args, long long));
                // Leaves p on the d; the loop steps past it.
                p += 2;
            } else {
                out += QLatin1String("%l");
            }
            break;
        case L'%':
            out += QLatin1Char('%');
            break;
        default: // not a conversion we know: keep it as written
            out += QLatin1Char('%');
            out += FromWideChar(*p);
        }
    }
    va_end(args);
    m_str = std::move(out);
}

int CString::ReverseFind(wchar_t ch) const {
    return static_cast<int>(m_str.lastIndexOf(FromWideChar(ch)));
}

CString CString::Mid(int iFirst) const {
    return CString(m_str.mid(iFirst));
}

CString& CString::TrimRight(wchar_t ch) {
    const QString tail = FromWideChar(ch);
    while (m_str.endsWith(tail)) {
        m_str.chop(tail.size());
    }
    return *this;
}

CString& CString::Trim() {
    m_str = m_str.trimmed();
    return *this;
}

CString& CString::operator+=(const CString& str) {
    m_str += str.m_str;
    return *this;
}
