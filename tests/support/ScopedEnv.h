#pragma once
// An environment variable set, or unset, for one scope and put back as it was afterwards.
#include <QByteArray>

#include <string>

class ScopedEnv {
  public:
    ScopedEnv(const char* pszName, const std::string& strValue);
    explicit ScopedEnv(const char* pszName); // unset
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

  private:
    const char* m_pszName;
    bool m_bHadValue;
    QByteArray m_oldValue;
};
