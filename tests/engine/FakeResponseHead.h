#pragma once
// A response head made of a status and a table of headers, for judging answers without a
// server.
#include "platform/core/WinHttpRequest.h"

#include <map>
#include <string>

class FakeResponseHead final : public IResponseHead {
  public:
    using Headers = std::map<std::string, std::string>;

    FakeResponseHead(LONG nStatus, Headers headers)
        : m_nStatus(nStatus), m_headers(std::move(headers)) {}

    LONG Status() const override { return m_nStatus; }
    bool Header(const char* pszName, CString& strValue) const override {
        const auto found = m_headers.find(pszName);
        if (found == m_headers.end()) {
            return false;
        }
        strValue = CString(QString::fromStdString(found->second));
        return true;
    }

  private:
    LONG m_nStatus;
    Headers m_headers;
};
