#pragma once
// Whose proxy on loopback the program sends its requests through. Any user of the machine
// can listen on 127.0.0.1; a stranger's proxy would read every address asked for and could
// answer with bytes of its own. Trusted are this user, root, and the system's accounts
// (below UID_MIN of /etc/login.defs), under which services such as tinyproxy's own run.
#include <string>
#include <sys/types.h>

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
