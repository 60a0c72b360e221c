#pragma once
// The hook through which the program makes sure its proxy is there before a request object
// that names it is used (CheckProxyBeforeUse in LocalProxy.h runs it).
#include <functional>
#include <string>

// Sets the check, called with the proxy server as SetProxy names it ("127.0.0.1:8888");
// an empty function removes it. Checks already running finish with the old one.
void SetProxyCheck(std::function<void(const std::string& strServer)> check);
