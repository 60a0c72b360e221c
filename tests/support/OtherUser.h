#pragma once
// What another user of this machine gets from a proxy on 127.0.0.1: the request is made by
// a child process that has dropped to that user's uid (the tests run as root, which may).
#include <cstdint>
#include <string>
#include <sys/types.h>

// The whole answer to a GET of url sent, without credentials, by user uid to the proxy at
// 127.0.0.1:port; a text saying why when the child could not ask.
std::string GetThroughProxyAs(uid_t uid, std::uint16_t port, const std::string& url);
