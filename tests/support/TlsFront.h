#pragma once
// A TLS server on 127.0.0.1 in front of a plain HTTP server on 127.0.0.1: it completes the
// handshake with the identity it was given and relays bytes both ways, so every mode of the
// server behind it works over https too. It counts the handshakes, and those that resumed an
// earlier session. The destructor returns promptly even while clients are stalled.
#include "tests/support/LoopbackListener.h"
#include "tests/support/TestCertificates.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <openssl/ssl.h>
#include <string>

class TlsFront {
  public:
    TlsFront(const ServerIdentity& identity, std::uint16_t backendPort);
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;
    ~TlsFront();

    std::string Url(const std::string& path = "/file.bin") const;
    std::uint16_t Port() const { return m_listener.Port(); }
    // Handshakes completed so far, and of them those that resumed a session.
    std::size_t Handshakes() const { return m_nHandshakes; }
    std::size_t ResumedHandshakes() const { return m_nResumed; }

  private:
    void Serve(int clientFd);

    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_pContext;
    const std::uint16_t m_backendPort;
    std::atomic<std::size_t> m_nHandshakes{0};
    std::atomic<std::size_t> m_nResumed{0};
    // Last: its threads use everything above, so it starts after it and stops before it.
    LoopbackListener m_listener;
};
