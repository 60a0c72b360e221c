#pragma once
// The secret the program's own tinyproxy asks every request for (its BasicAuth), so that it
// serves this user's copies alone: another user of the machine who reaches 127.0.0.1 gets
// "407 Proxy Authentication Required", never the upstream proxy and its password. Random,
// made anew for each start of the proxy; the keeper hands it to each copy that connects
// (KeeperSocket.h), so it is in no file but tinyproxy's configuration while it starts.
#include <string>

// The user name that goes with the secret.
constexpr char kProxySecretUser[] = "torvane";

// A new secret, in hex; empty with the reason in strError when there are no random bytes.
std::string MakeProxySecret(std::string& strError);
