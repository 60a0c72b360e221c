#pragma once
// Wide, implicitly shared text over QString (UTF-16, reference-counted).
// Wide literals (UTF-32 wchar_t on Linux) are converted on construction.
#include "platform/core/WinTypes.h"

#include <QString>

class CString {
  public:
    CString() = default;
    CString(const wchar_t* psz);
    CString(QString str) : m_str(std::move(str)) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.isEmpty(); }

    // printf-style wide formatting: %d, %lld (64-bit) and %%.
    void Format(const wchar_t* pszFormat, ...);

    // Index of the last occurrence of ch, or -1.
    int ReverseFind(wchar_t ch) const;
    // The text from index iFirst to the end.
    CString Mid(int iFirst) const;
    // Removes every trailing occurrence of ch.
    CString& TrimRight(wchar_t ch);
    // Removes white space (spaces, tabs, line breaks, Unicode spaces) from both ends.
    CString& Trim();

    // Replaces the text with string nID of the program's string table (StringResource.h);
    // FALSE, leaving the text as it was, when there is none.
    BOOL LoadString(UINT nID);

    CString& operator+=(const CString& str);
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator!=(const CString& a, const CString& b) { return a.m_str != b.m_str; }

    const QString& ToQString() const { return m_str; }
    std::string ToUtf8() const { return m_str.toStdString(); }

  private:
    QString m_str;
};
