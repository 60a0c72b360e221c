#pragma once
// Runs Debian's tinyproxy on 127.0.0.1:8888, with a configuration of the test's own, for
// the lifetime of the object, and no longer than the process that started it: the proxy
// is killed when that process ends in any way, even by SIGKILL, so it never holds the
// port for the next run. The constructor must run on the process's main thread. It
// returns once the proxy accepts connections and throws std::runtime_error, saying why,
// when tinyproxy is missing, when something else already listens on 8888, or when the
// proxy does not come up.
#include <string>
#include <sys/types.h>

class LocalProxy {
  public:
    static constexpr int kPort = 8888;

    LocalProxy();
    LocalProxy(const LocalProxy&) = delete;
    LocalProxy& operator=(const LocalProxy&) = delete;
    ~LocalProxy();

    pid_t Pid() const { return m_pid; }
    // What the proxy logged so far: one line per connection and per request line.
    std::string Log() const;

  private:
    void Start(const char* pszTinyproxy);
    void Stop();

    std::string m_strDir; // holds the configuration and the proxy's log
    pid_t m_pid = -1;
};
