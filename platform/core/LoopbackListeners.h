#pragma once
// Which processes hold a listening TCP socket that takes connections to 127.0.0.1:port:
// bound there, or to a wildcard address (0.0.0.0, ::), over IPv4 or IPv6. From the kernel's
// socket table (TcpSocketTable.h) and each process's descriptors (/proc/<pid>/fd). Answers
// "is that listener mine?", which a connection to the port cannot: it succeeds whoever
// listens. Only processes of this user (or any, for root) can be seen.
#include "platform/core/TcpSocketTable.h"

#include <cstdint>
#include <sys/types.h>
#include <vector>

// True when the socket listens where a connection to 127.0.0.1:port may land.
bool TakesLoopbackConnections(const TcpSocketEntry& entry, std::uint16_t port);

// True when process pid holds such a socket.
bool ProcessListensOnLoopback(pid_t pid, std::uint16_t port);

// Every process that holds such a socket, in no particular order.
std::vector<pid_t> ProcessesListeningOnLoopback(std::uint16_t port);
