/*
 * Each object saves a global HTTP setting, replaces it and restores the saved value in its
 * destructor, so nested objects must end in reverse order of creation.
 */
#include "tests/support/ScopedHttpSettings.h"

#include "platform/core/HttpStallLimit.h"
#include "platform/core/HttpTrustedCa.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

ScopedStallLimit::ScopedStallLimit(std::chrono::milliseconds limit) : m_saved(HttpStallLimit()) {
    SetHttpStallLimitForTests(limit);
}

ScopedStallLimit::~ScopedStallLimit() {
    SetHttpStallLimitForTests(m_saved);
}

namespace {
constexpr const char* kBundleName = "/authority.pem";
}

ScopedTrustedAuthority::ScopedTrustedAuthority() : m_strSaved(HttpTrustedCaFile()) {
    char szTemplate[] = "/tmp/torvane-ca-XXXXXX";
    if (::mkdtemp(szTemplate) == nullptr) {
        throw std::runtime_error(std::string("trusted authority: mkdtemp: ") +
                                 std::strerror(errno));
    }
    m_strDir = szTemplate;
    m_authority.WriteBundle(m_strDir + kBundleName);
    // Comes last, so requests are not pointed at the bundle before it is fully written.
    SetHttpTrustedCaFileForTests(m_strDir + kBundleName);
}

ScopedTrustedAuthority::~ScopedTrustedAuthority() {
    // The setting goes back before the file it names disappears; rmdir then needs the folder
    // empty.
    SetHttpTrustedCaFileForTests(m_strSaved);
    std::remove((m_strDir + kBundleName).c_str());
    ::rmdir(m_strDir.c_str());
}
