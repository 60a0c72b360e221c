#pragma once
// The exception that the request object's throwing wrappers raise for a failing result,
// with the object's own account of the failure when it has one.
#include "platform/core/CString.h"
#include "platform/core/HResult.h"

class _com_error {
  public:
    explicit _com_error(HRESULT hr, CString strDescription = CString())
        : m_hr(hr), m_strDescription(std::move(strDescription)) {}

    HRESULT Error() const { return m_hr; }
    // Empty when the object gave no account.
    const CString& Description() const { return m_strDescription; }

  private:
    HRESULT m_hr = E_FAIL;
    CString m_strDescription;
};
