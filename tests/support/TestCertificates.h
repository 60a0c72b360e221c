#pragma once
// Certificates made at test time: a certificate authority of the test's own, server
// certificates it signs for a chosen name, and a self-signed one nobody trusts. Nothing
// is read from or written to the system's trust store.
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>

struct KeyFree {
    void operator()(EVP_PKEY* pKey) const { EVP_PKEY_free(pKey); }
};
struct CertFree {
    void operator()(X509* pCert) const { X509_free(pCert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// What a TLS server presents: its certificate and the matching private key.
struct ServerIdentity {
    CertPtr cert;
    KeyPtr key;
};

class TestCertificateAuthority {
  public:
    // Makes a new key and self-signed authority certificate; throws std::runtime_error.
    TestCertificateAuthority();

    // A server certificate signed by this authority. subjectAltName is in OpenSSL's
    // notation, e.g. "IP:127.0.0.1" or "DNS:other.test".
    ServerIdentity Issue(const std::string& subjectAltName) const;

    // Writes the authority's certificate as a PEM bundle a client can trust.
    void WriteBundle(const std::string& path) const;

  private:
    ServerIdentity m_self;
};

// A certificate for subjectAltName that signs itself, so no authority vouches for it.
ServerIdentity MakeSelfSigned(const std::string& subjectAltName);
