#pragma once
// Which processes hold a listening TCP socket on 127.0.0.1:port, from the kernel's socket
// table (/proc/net/tcp) and each process's descriptors (/proc/<pid>/fd). Answers "is that
// listener mine?", which a connection to the port cannot: it succeeds whoever listens.
// Only processes of this user (or any, for root) can be seen.
#include <cstdint>
#include <sys/types.h>
#include <vector>

// True when process pid holds a socket listening on 127.0.0.1:port.
bool ProcessListensOnLoopback(pid_t pid, std::uint16_t port);

// Every process that holds a socket listening on 127.0.0.1:port, in no particular order.
std::vector<pid_t> ProcessesListeningOnLoopback(std::uint16_t port);
