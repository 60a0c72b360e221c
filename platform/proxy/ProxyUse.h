#pragma once
// A copy's use of the local proxy: it meets the keeper on its socket, or probes the port and
// starts the proxy, or starts it again, when nothing serves there. KeepLocalProxyServed
// (LocalProxy.h) holds one for the life of the process.
// So an HTTP proxy serves 127.0.0.1:8888 while any copy of the program runs, for the build
// that sends every request through one. A trusted proxy that already answers there (the
// user's own, or tinyproxy's system service) is used as it is and never stopped. When nothing
// listens there, the program's own tinyproxy is brought up, bound to 127.0.0.1 only, with
// the configuration installed with the program, forwarding through the proxy the starting
// copy's environment names (TinyproxyConfigFile.h). It belongs to no one copy: a small keeper
// process of its own (torvane-proxy-keeper, ProxyKeeper.h) holds it, every running copy
// holds a connection to that keeper (KeeperSocket.h), and the keeper ends tinyproxy and
// itself within a second of the last copy's end, however that copy ended. Before each download
// the copy checks that something still answers there and brings the proxy back when it is
// gone. Never fatal: what cannot be done is said on standard error, once, and downloads
// then fail with the program's usual error message.
#include "platform/core/Descriptor.h"
#include "platform/proxy/KeeperProtocol.h"
#include "platform/proxy/LocalProxySetup.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

class ProxyUse {
  public:
    enum class Outcome {
        Started,           // tinyproxy of a keeper this copy started answers there now
        TrustedProxyFound, // a proxy of this user, root or a system account answers there
                           // (another copy's keeper, or one not the program's)
        PortHeld,          // something listens there that does not answer as an HTTP proxy
        HeldByStranger,    // another user's program listens there: it is asked nothing
        CannotStart,       // nothing listens there, and tinyproxy could not be brought up
    };

    // Meets the keeper of the program's proxy and stays connected to it for the object's
    // life; without one, looks at the port and brings the proxy up when nothing listens
    // there. Any thread.
    ProxyUse();
    ProxyUse(const ProxyUse&) = delete;
    ProxyUse& operator=(const ProxyUse&) = delete;

    // When nothing accepts connections on the port any more, does what the constructor does
    // again; otherwise costs one connection on loopback. Thread-safe.
    void EnsureServed();

    Outcome GetOutcome() const;
    // The tinyproxy of the keeper this object last started; -1 unless the outcome is Started.
    pid_t ProxyPid() const;
    // The port on 127.0.0.1 it serves.
    std::uint16_t Port() const { return m_setup.port; }
    // "torvane:<secret>" that the program's own proxy asks for; empty for a proxy not ours.
    std::string Credentials() const;

  private:
    void Serve();
    void UseKeeper(Descriptor connection, const KeeperAnswer& answer);
    void ServeClaimed(const Descriptor& listener);
    void UseWhatListens(const std::string& strWhyNoKeeper);
    void StartKeeper(const Descriptor& listener);
    void SayCannotStart(const std::string& strReason);

    const LocalProxySetup m_setup;

    mutable std::mutex m_mutex; // one look at the port at a time; guards the members below
    std::optional<std::string> m_socketPath;
    std::string m_strSocketError; // why there is no socket path
    Descriptor m_keeper;          // the connection to the keeper serving the port, if any
    std::string m_credentials;    // what that keeper's tinyproxy asks for: "user:secret"
    Outcome m_outcome = Outcome::CannotStart;
    pid_t m_proxyPid = -1;
};

// Installs the proxy policy (InstallProxyPolicy in LocalProxy.h) with pProxyUse as the
// program's own proxy, as KeepLocalProxyServed does; null for none. pProxyUse must outlive
// the requests made meanwhile.
void InstallProxyPolicyFor(ProxyUse* pProxyUse);
