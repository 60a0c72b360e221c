#pragma once
// The program's own proxy on loopback, as the rest of the program sees it: the one header of
// this folder its users include. Behind it: the keeper process that holds tinyproxy for all
// running copies, the start-up that meets it on its socket, probes the port and restarts the
// proxy, the user's proxy variables as tinyproxy's Upstream lines, and the owner check of a
// listener on loopback, handed to the request object as its proxy hooks.
#include <cstdint>
#include <string>

// The one home of the address the proxy build sends every request to: the request setup
// names it, the start-up serves it, and the tests hold it against the Port line of the
// packaged tinyproxy configuration.
inline constexpr char kLocalProxyHost[] = "127.0.0.1";
inline constexpr std::uint16_t kLocalProxyPort = 8888;

// "127.0.0.1:<port>", as a proxy setting names it.
std::string LocalProxyAddress(std::uint16_t port);

// The program's proxy as a proxy setting names it: "127.0.0.1:8888", unless a test moved it
// (SetLocalProxyForTests in LocalProxySetup.h), so that the requests and the start-up move
// together.
std::string LocalProxyAddress();

// Fills the request object's proxy hooks (platform/core/ProxyHooks.h). A connection to a
// proxy on this machine is kept only when the listener that took it belongs to this user,
// root or a system account (ListenerTrust.h): otherwise it is closed before a byte is sent,
// one line on standard error names the owner, and the request fails as unable to connect,
// saying why. Every entry point that sends through the proxy calls this (or the one below)
// first: until then the request object sends nothing through a proxy, and says the check is
// missing. Once KeepLocalProxyServed has brought the program's proxy up, a request through
// it first makes sure it still serves and sends the secret it asks for.
void InstallProxyPolicy();

// Brings up the program's proxy for as long as the process lives (ProxyUse.h), and installs
// the policy above.
void KeepLocalProxyServed();
