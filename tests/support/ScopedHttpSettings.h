#pragma once
// Test-only settings of the request object, each held for one scope and then put back.
#include "tests/support/TestCertificates.h"

#include <chrono>
#include <cstdint>
#include <string>

// Shortens the stall limit, so a stalled server fails a test in moments.
class ScopedStallLimit {
  public:
    explicit ScopedStallLimit(std::chrono::milliseconds limit);
    ScopedStallLimit(const ScopedStallLimit&) = delete;
    ScopedStallLimit& operator=(const ScopedStallLimit&) = delete;
    ~ScopedStallLimit();

  private:
    std::chrono::milliseconds m_saved;
};

// A certificate authority made for this scope, which every request trusts instead of the
// system's authorities while the object lives.
class ScopedTrustedAuthority {
  public:
    ScopedTrustedAuthority();
    ScopedTrustedAuthority(const ScopedTrustedAuthority&) = delete;
    ScopedTrustedAuthority& operator=(const ScopedTrustedAuthority&) = delete;
    ~ScopedTrustedAuthority();

    const TestCertificateAuthority& Authority() const { return m_authority; }

  private:
    TestCertificateAuthority m_authority;
    std::string m_strDir; // holds the bundle
    std::string m_strSaved;
};
