#pragma once
// What the copies of the program and the keeper of their proxy (ProxyKeeper.h) say on the
// keeper's socket (KeeperSocket.h), all of it: two messages.
//   Start, from the copy that started the keeper, on the connection it hands it:
//       torvane-proxy-keeper/1 start <stamp>
//       <one line of tinyproxy's configuration for the user's proxy>   (none or more)
//   Answer, from the keeper, once to each connection, the starter's first:
//       torvane-proxy-keeper/1 ready <tinyproxy's pid> <user:secret> <stamp>
//       torvane-proxy-keeper/1 failed <why tinyproxy is not up>
// Each ends with an empty line. The first word names the protocol and its version, so that a
// copy and a keeper of different versions (the program updated while an old keeper runs)
// take nothing the other says for a message of their own.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The starter's settings for the proxy: the stamp of the proxy variables of its environment
// (a hash, never their text), and tinyproxy's Upstream lines for them, passwords included.
struct KeeperStart {
    std::string stamp;
    std::vector<std::string> upstreamLines;

    friend bool operator==(const KeeperStart&, const KeeperStart&) = default;
};

// The keeper's answer.
struct KeeperAnswer {
    bool bReady = false;     // tinyproxy listens
    pid_t proxyPid = -1;     // tinyproxy's process
    std::string credentials; // "user:secret", which tinyproxy asks every request for
    std::string stamp;       // of the proxy settings it was started with
    std::string strReason;   // why not ready; empty when ready

    friend bool operator==(const KeeperAnswer&, const KeeperAnswer&) = default;
};

std::string FormatKeeperStart(const KeeperStart& start);
// A whole message, its empty line included; nullopt for anything else, such as another
// version's message or one cut short.
std::optional<KeeperStart> ParseKeeperStart(const std::string& message);

std::string FormatKeeperAnswer(const KeeperAnswer& answer);
std::optional<KeeperAnswer> ParseKeeperAnswer(const std::string& message);

// One whole message from fd, read until its empty line, the peer's hang-up or limit; nullopt
// when none came whole. A first line that names another version is all that is read, at
// once: a peer of that version may wait for an answer without ever sending an empty line.
std::optional<std::string> ReadKeeperMessage(int fd, std::chrono::milliseconds limit);

// Writes all of the message, never raising SIGPIPE; false when the peer has gone.
bool SendKeeperMessage(int fd, const std::string& message);
