#pragma once
// Text arguments and results of the request object.
#include "platform/core/CString.h"

class _bstr_t {
  public:
    _bstr_t() = default;
    _bstr_t(const wchar_t* psz) : m_str(psz) {}
    _bstr_t(CString str) : m_str(std::move(str)) {}

    operator const CString&() const { return m_str; }
    const QString& ToQString() const { return m_str.ToQString(); }

  private:
    CString m_str;
};
