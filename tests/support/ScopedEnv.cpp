/*
 * Both constructors save the variable's state before changing it, and the destructor puts it back.
 * The name is kept as a pointer, so its text must outlive the object.
 */
#include "tests/support/ScopedEnv.h"

// Through Qt's calls, which serialise with Qt's own readers of the environment.
ScopedEnv::ScopedEnv(const char* pszName, const std::string& strValue)
    : m_pszName(pszName), m_bHadValue(qEnvironmentVariableIsSet(pszName)),
      m_oldValue(qgetenv(pszName)) {
    qputenv(pszName, QByteArray::fromStdString(strValue));
}

ScopedEnv::ScopedEnv(const char* pszName)
    : m_pszName(pszName), m_bHadValue(qEnvironmentVariableIsSet(pszName)),
      m_oldValue(qgetenv(pszName)) {
    qunsetenv(pszName);
}

ScopedEnv::~ScopedEnv() {
    // Tells a variable that was set but empty from one that was not set.
    if (m_bHadValue) {
        qputenv(m_pszName, m_oldValue);
    } else {
        qunsetenv(m_pszName);
    }
}
