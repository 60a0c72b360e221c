#pragma once
// Who and what listens on a port of 127.0.0.1, where the program sends its requests. Any
// user of the machine can listen there; a stranger's proxy would read every address asked for
// and could answer with bytes of its own. Trusted are this user, root, and the system's
// accounts (below UID_MIN of /etc/login.defs), under which services such as tinyproxy's own
// run. Each thing said about it goes to standard error once, not for every download.
#include <cstdint>
#include <string>
#include <sys/types.h>

// "torvane: <text>" on standard error, the first time the process says text.
void SayOnce(const std::string& text);

// True when a listener owned by owner may serve a process of user self.
bool IsTrustedListenerOwner(uid_t owner, uid_t self, uid_t firstLoginUid);

// UID_MIN as the file sets it: the first uid of a person's account; 1000 when the file or
// the setting is missing or unreadable.
uid_t FirstLoginUid(const char* pszLoginDefs = "/etc/login.defs");

// "name (uid N)", or "uid N" for a uid with no account.
std::string DescribeUser(uid_t uid);

// Why the listener at the far end of fd, a connection to strWhere ("127.0.0.1:8888") on this
// machine, may not serve this process (whose it is, or that no owner could be found, and that
// nothing is sent there), said once on standard error too; empty when it may.
std::string ReportUntrustedLoopbackPeer(int fd, const std::string& strWhere);

// True when something accepts connections on 127.0.0.1:port, whatever it is.
bool AcceptsOnLoopback(std::uint16_t port);

// What listens on 127.0.0.1:port, as the program's proxy start-up needs to know.
enum class LoopbackProbe {
    NothingListens,
    Proxy,     // this user's, root's or a system account's HTTP proxy
    NotAProxy, // a trusted listener that does not answer as an HTTP proxy
    Stranger,  // another user's listener: asked nothing, and said once
};
LoopbackProbe ProbeLoopbackPort(std::uint16_t port);
