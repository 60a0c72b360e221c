#pragma once
// Which processes listen where a connection to 127.0.0.1:port may land, for tests that look
// for the proxy a program started (TinyproxyProcess.h answers for one process).
#include <cstdint>
#include <sys/types.h>
#include <vector>

// Every process that holds such a socket, in no particular order.
std::vector<pid_t> ProcessesListeningOnLoopback(std::uint16_t port);
