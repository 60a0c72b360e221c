#pragma once
// The secret the program's own tinyproxy asks every request for (its BasicAuth), so that it
// serves this user's copies alone: another user of the machine who reaches 127.0.0.1 gets
// "407 Proxy Authentication Required", never the upstream proxy and its password. Random,
// made anew for each start of the proxy, kept in a file of mode 0600 beside the lock files
// (ProxyLockFiles.h), from which every copy reads it.
#include <string>

// The user name that goes with the secret.
constexpr char kProxySecretUser[] = "torvane";

// Makes a new secret and puts it in the file at path, replacing what was there; the secret,
// or empty with the reason in strError.
std::string WriteNewProxySecret(const std::string& path, std::string& strError);

// The secret in the file at path; empty unless it is a regular file of this user that no
// one else may read.
std::string ReadProxySecret(const std::string& path);

// "torvane:<secret>" for a request to the program's own proxy at strServer ("127.0.0.1:8888"),
// from the file its starter wrote; empty when there is none, as for a proxy not ours.
std::string LocalProxyCredentials(const std::string& strServer);
