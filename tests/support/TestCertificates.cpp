/*
 * Builds short-lived P-256 certificates with OpenSSL, for an authority and for servers. Each takes
 * the same path: MakeKey, MakeCert, AddExtension for each extension, then Sign. Sign must come
 * last, because the signature covers the names, the dates and the extensions. Failures that go
 * through Check surface as std::runtime_error, and the smart pointers free what was made so far.
 */
#include "tests/support/TestCertificates.h"

#include <atomic>
#include <cstdio>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

constexpr long kValidSeconds = 24 * 60 * 60;

void Check(bool bOk, const char* what) {
    if (!bOk) {
        throw std::runtime_error(std::string("test certificates: ") + what);
    }
}

KeyPtr MakeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EC key generation failed");
    return key;
}

void AddExtension(X509* pCert, X509* pIssuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // No configuration database is attached, so value has to be complete in itself and cannot
    // refer to sections of an OpenSSL configuration.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, pIssuer, pCert, nullptr, nullptr, 0);
    X509_EXTENSION* pExt = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(pExt != nullptr, "bad extension");
    const bool bAdded = X509_add_ext(pCert, pExt, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added; the
    // check waits until after that.
    X509_EXTENSION_free(pExt);
    Check(bAdded, "cannot add extension");
}

// A certificate for key, named commonName, valid from a minute ago for a day; not yet signed.
CertPtr MakeCert(EVP_PKEY* pKey, const std::string& commonName, long serial) {
    CertPtr cert(X509_new());
    Check(cert != nullptr, "X509_new failed");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // The start lies 60 seconds back, so a small clock difference does not make the certificate
    // not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
    X509_set_pubkey(cert.get(), pKey);
    X509_NAME* pName = X509_get_subject_name(cert.get());
    const auto* pText = reinterpret_cast<const unsigned char*>(commonName.c_str());
    Check(X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_UTF8, pText, -1, -1, 0) == 1,
          "cannot set the name");
    return cert;
}

void Sign(X509* pCert, X509* pIssuer, EVP_PKEY* pIssuerKey) {
    Check(X509_set_issuer_name(pCert, X509_get_subject_name(pIssuer)) == 1, "issuer name");
    // X509_sign returns the signature's size, and 0 on failure.
    Check(X509_sign(pCert, pIssuerKey, EVP_sha256()) > 0, "signing failed");
}

ServerIdentity MakeServer(const std::string& subjectAltName, const ServerIdentity* pIssuer,
                          long serial) {
    ServerIdentity server{nullptr, MakeKey()};
    server.cert = MakeCert(server.key.get(), "Torvane test server", serial);
    // Without an issuer the server's own certificate and key take that place, which makes it
    // self-signed.
    X509* pIssuerCert = pIssuer != nullptr ? pIssuer->cert.get() : server.cert.get();
    EVP_PKEY* pIssuerKey = pIssuer != nullptr ? pIssuer->key.get() : server.key.get();
    AddExtension(server.cert.get(), pIssuerCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.cert.get(), pIssuerCert, NID_ext_key_usage, "serverAuth");
    AddExtension(server.cert.get(), pIssuerCert, NID_subject_alt_name, subjectAltName);
    Sign(server.cert.get(), pIssuerCert, pIssuerKey);
    return server;
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority() {
    m_self.key = MakeKey();
    m_self.cert = MakeCert(m_self.key.get(), "Torvane test authority", 1);
    X509* pCert = m_self.cert.get();
    AddExtension(pCert, pCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(pCert, pCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The identifier is a hash of the public key, which MakeCert has already set.
    AddExtension(pCert, pCert, NID_subject_key_identifier, "hash");
    Sign(pCert, pCert, m_self.key.get());
}

ServerIdentity TestCertificateAuthority::Issue(const std::string& subjectAltName) const {
    // Shared by all authorities and counted atomically: the first certificate issued gets 101,
    // clear of 1 for the authority and 2 for MakeSelfSigned.
    static std::atomic<long> s_serial{100};
    return MakeServer(subjectAltName, &m_self, ++s_serial);
}

void TestCertificateAuthority::WriteBundle(const std::string& path) const {
    FILE* pFile = std::fopen(path.c_str(), "w");
    Check(pFile != nullptr, "cannot create the bundle file");
    const bool bWritten = PEM_write_X509(pFile, m_self.cert.get()) == 1;
    // fclose stands first so that the file is closed even after a failed write, and because
    // buffered data may fail to reach the disk only then.
    Check(std::fclose(pFile) == 0 && bWritten, "cannot write the bundle file");
}

ServerIdentity MakeSelfSigned(const std::string& subjectAltName) {
    return MakeServer(subjectAltName, nullptr, 2);
}
