#pragma once
// The program's own tinyproxy configuration, as the build tree holds it for the program,
// moved to another port so that a test needs no fixed port to be free.
#include <cstdint>
#include <string>

// The program's configuration with its Port line naming port instead; written into dir as
// tinyproxy.conf, whose path it returns. Throws std::runtime_error, saying why, when the
// configuration cannot be read or has no Port line for the program's port (8888) to move.
std::string WriteProjectProxyConfig(const std::string& dir, std::uint16_t port);
