#pragma once
// What another user of this machine gets from a proxy on 127.0.0.1: the request is made by
// a child process that has dropped to that user's uid (the tests run as root, which may).
#include <cstdint>
#include <string>
#include <sys/types.h>

// In a forked child: drops to user uid (no groups but its own), then has the kernel kill the
// child when its parent, process parent, ends; in that order, since a change of user clears
// that request. System calls only, as the parent may have threads; false when any fails or
// the parent has already gone.
bool BecomeUserTiedToParent(uid_t uid, pid_t parent);

// The whole answer to a GET of url sent, without credentials, by user uid to the proxy at
// 127.0.0.1:port; a text saying why when the child could not ask.
std::string GetThroughProxyAs(uid_t uid, std::uint16_t port, const std::string& url);
