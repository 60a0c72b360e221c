#pragma once
// A hook through which the program makes sure its proxy is there before a request object
// that names it is used: every request object set to use a proxy calls it, from whatever
// thread creates the object (each download's first request, and each connection's).
#include <functional>
#include <string>

// Sets the check, called with the proxy server as SetProxy names it ("127.0.0.1:8888");
// an empty function removes it. Checks already running finish with the old one.
void SetProxyCheck(std::function<void(const std::string& strServer)> check);

// Runs the check, when one is set, for the server; then the credentials ("user:secret") the
// program's own proxy there asks for (ProxySecret.h), empty for a proxy not ours.
std::string CheckProxyBeforeUse(const std::string& strServer);
