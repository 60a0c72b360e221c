#pragma once
// Makes sure an HTTP proxy serves 127.0.0.1:8888 while the program runs, for the build that
// sends every request through one. A proxy that already answers there (the user's own, or
// tinyproxy's system service) is used as it is. When nothing listens there, the program
// starts its own tinyproxy, bound to 127.0.0.1 only, with the configuration installed with
// the program; it runs in the foreground as the program's child and ends with the program
// however the program ends (the kernel kills it when the thread that started it dies, so
// even a crash or SIGKILL takes it along). Never fatal: what cannot be done is said on
// standard error, and downloads then fail with the program's usual error message.
#include "platform/core/TinyproxyProcess.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

class LocalProxyLauncher {
  public:
    enum class Outcome {
        Started,       // our own tinyproxy answers there now
        AlreadyServed, // another program answers there as an HTTP proxy
        PortHeld,      // something listens there that does not answer as an HTTP proxy
        CannotStart,   // nothing listens there, and tinyproxy could not be brought up
    };

    // Looks at the port and starts tinyproxy when nothing listens there. Must run on the
    // process's main thread, whose end ends the proxy.
    LocalProxyLauncher();
    LocalProxyLauncher(const LocalProxyLauncher&) = delete;
    LocalProxyLauncher& operator=(const LocalProxyLauncher&) = delete;

    Outcome GetOutcome() const { return m_outcome; }
    // The tinyproxy it started; -1 unless the outcome is Started.
    pid_t ProxyPid() const { return m_proxy.Pid(); }

  private:
    void Start(std::uint16_t port, const std::string& strBaseConfig);

    Outcome m_outcome = Outcome::CannotStart;
    TinyproxyProcess m_proxy; // stopped with the launcher
};

// The tinyproxy configuration the program starts its proxy with: share/torvane/tinyproxy.conf
// under the prefix the executable lives in (bin/ when installed, ui/ in the build tree).
std::string LocalProxyConfigFile();

// The port on 127.0.0.1 the launcher serves: 8888, unless a test moved it.
std::uint16_t LocalProxyPort();

// Lets tests use another port on 127.0.0.1, and a configuration naming that port, instead
// of 8888 and the installed configuration; applies to launchers made afterwards. Port 0
// goes back to the program's own.
void SetLocalProxyForTests(std::uint16_t port, std::string configFile);
