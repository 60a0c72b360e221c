#pragma once
// The exception that the request object's throwing wrappers raise for a failing result.
#include "platform/core/HResult.h"

class _com_error {
  public:
    explicit _com_error(HRESULT hr) : m_hr(hr) {}

    HRESULT Error() const { return m_hr; }

  private:
    HRESULT m_hr = E_FAIL;
};
