#pragma once
// Runs Debian's tinyproxy on 127.0.0.1 at a free port of its own, with a configuration of
// the test's own, for the lifetime of the object, and no longer than the process that
// started it: the proxy is killed when that process ends in any way, even by SIGKILL. No
// fixed port is needed, so the tests run beside any proxy the machine already has on
// 127.0.0.1:8888, and beside each other. The constructor must run on the process's main
// thread. It returns once the proxy accepts connections and throws std::runtime_error,
// saying why, when tinyproxy is missing or does not come up. Lines of configuration given
// to it are added to its own (a BasicAuth line, say, to play a proxy that wants credentials).
#include "platform/proxy/TinyproxyProcess.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

class LocalProxy {
  public:
    explicit LocalProxy(std::string strExtraConfig = {});
    LocalProxy(const LocalProxy&) = delete;
    LocalProxy& operator=(const LocalProxy&) = delete;
    ~LocalProxy();

    pid_t Pid() const { return m_proxy.Pid(); }
    std::uint16_t Port() const { return m_port; }
    // "127.0.0.1:<port>", as a proxy setting names it.
    std::string Address() const;
    // What the proxy logged so far: one line per connection and per request line.
    std::string Log() const;

  private:
    // False when tinyproxy exited at start, as when another program took the port first.
    bool Start(const char* pszTinyproxy);
    void Stop();

    std::string m_strExtraConfig;
    std::string m_strDir; // holds the configuration and the proxy's log
    TinyproxyProcess m_proxy;
    std::uint16_t m_port = 0;
};
