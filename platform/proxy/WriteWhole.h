#pragma once
// Writes all of a text to a file or a socket, never raising SIGPIPE: a peer that has gone
// is a failure like any other.
#include <string>

// False, with errno set, when not every byte could be written.
bool WriteWhole(int fd, const std::string& text);
