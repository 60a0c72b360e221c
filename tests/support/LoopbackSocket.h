#pragma once
// Plain TCP on 127.0.0.1 for the test servers and the proxy: each call throws
// std::runtime_error, saying why, when the system refuses.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// A listening socket on 127.0.0.1 at port (0: any free port); port receives the one bound.
int ListenOnLoopback(std::uint16_t& port);

// A port of 127.0.0.1 that was free a moment ago. Another program may take it before the
// caller binds it; a caller that starts a server there must be ready to try again.
std::uint16_t FreeLoopbackPort();

// A socket connected to 127.0.0.1:port, or -1 when nothing accepts there.
int ConnectToLoopback(std::uint16_t port);

// True when something accepts TCP connections on 127.0.0.1:port.
bool IsListeningOnLoopback(std::uint16_t port);

// Waits until nothing accepts on 127.0.0.1:port any more; false when something still does
// after limit.
bool LoopbackPortFreedWithin(std::uint16_t port, std::chrono::milliseconds limit);

// Reads up to the blank line that ends a request's head, or nMaxBytes; empty when the client
// went away first.
std::string ReadRequestHead(int fd, std::size_t nMaxBytes);

// Sends all n bytes unless the peer goes away; false then.
bool SendAll(int fd, const char* p, std::size_t n);
bool SendAll(int fd, const std::string& text);

// The whole answer to a GET of url sent to the proxy at 127.0.0.1:port, with credentials
// ("user:password") when not empty, waiting at most 10 s for each piece; a text saying so
// when nothing listens there.
std::string GetThroughProxy(std::uint16_t port, const std::string& url,
                            const std::string& credentials = {});
