#pragma once
// A TLS server on 127.0.0.1 in front of a plain HTTP server on 127.0.0.1: it completes the
// handshake with the identity it was given and relays bytes both ways, so every mode of the
// server behind it works over https too. The destructor returns promptly even while
// clients are stalled.
#include "tests/support/TestCertificates.h"

#include <cstdint>
#include <mutex>
#include <openssl/ssl.h>
#include <string>
#include <thread>
#include <vector>

class TlsFront {
  public:
    TlsFront(const ServerIdentity& identity, std::uint16_t backendPort);
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;
    ~TlsFront();

    std::string Url(const std::string& path = "/file.bin") const;
    std::uint16_t Port() const { return m_port; }

  private:
    void AcceptLoop();
    void Serve(int clientFd);
    void Forget(int fd);

    SSL_CTX* m_pContext = nullptr;
    const std::uint16_t m_backendPort;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;

    std::mutex m_mutex;
    bool m_bStopping = false;
    std::vector<int> m_openFds; // client and backend sockets, shut down to wake their threads
    std::vector<std::thread> m_clients;
    std::thread m_acceptThread;
};
