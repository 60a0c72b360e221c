#pragma once
// Whether a process holds a listening TCP socket that takes connections to 127.0.0.1:port:
// bound there, or to a wildcard address (0.0.0.0, ::), over IPv4 or IPv6. From the kernel's
// socket table (TcpSocketTable.h) and the process's descriptors (/proc/<pid>/fd). Answers
// "is that listener my child's?", which a connection to the port cannot: it succeeds
// whoever listens. Only processes of this user (or any, for root) can be seen.
#include "platform/proxy/TcpSocketTable.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// True when the socket listens where a connection to 127.0.0.1:port may land.
bool TakesLoopbackConnections(const TcpSocketEntry& entry, std::uint16_t port);

// The sockets that do, as a process's descriptors name them ("socket:[inode]").
std::vector<std::string> LoopbackListenerLinks(std::uint16_t port);

// True when process pid holds one of links.
bool ProcessHoldsAnyOf(pid_t pid, const std::vector<std::string>& links);

// True when process pid holds such a socket.
bool ProcessListensOnLoopback(pid_t pid, std::uint16_t port);
