#pragma once
// Who answers a TCP connection made to this machine, read from the socket table
// (TcpSocketTable.h), so that another user's listener is named too. It is the connection
// itself that is looked up, not the port, so nothing can take the port between the look and
// the use. A connection that no process has accepted yet is listed as root's by some kernels
// and as the listener's owner's by others: its owner then is the listener's.
#include <chrono>
#include <sys/types.h>
#include <vector>

// The owners of the far end of the connected socket fd: the listener that took the
// connection, and the process that accepted it once one has. Empty when the connection is
// not listed within limit (its far end is not on this machine, say).
std::vector<uid_t> LoopbackPeerOwners(int fd, std::chrono::milliseconds limit);
