#include "platform/proxy/LoopbackListeners.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>

std::vector<std::string> LoopbackListenerLinks(std::uint16_t port) {
    std::vector<std::string> links;
    for (const TcpSocketEntry& entry : ReadTcpSockets()) {
        if (TakesLoopbackConnections(entry, port)) {
            links.push_back("socket:[" + std::to_string(entry.inode) + "]");
        }
    }
    return links;
}

bool ProcessHoldsAnyOf(pid_t pid, const std::vector<std::string>& links) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(dir.c_str()), ::closedir);
    if (!entries) {
        return false; // gone, or not ours to look at
    }
    // Room for "socket:[", 20 digits and "]", 29 bytes; a longer target is cut at 64 and so
    // matches no link.
    char target[64];
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string path = dir + "/" + entry->d_name;
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminator, hence the length n; it fails for "." and "..", which are
        // not links.
        if (n > 0 && std::find(links.begin(), links.end(),
                               std::string(target, static_cast<std::size_t>(n))) != links.end()) {
            return true;
        }
    }
    return false;
}

bool TakesLoopbackConnections(const TcpSocketEntry& entry, std::uint16_t port) {
    return entry.bListening && entry.local.port == port &&
           (entry.local == TcpEndpoint::Loopback4(port) || entry.local.IsWildcard());
}

bool ProcessListensOnLoopback(pid_t pid, std::uint16_t port) {
    const std::vector<std::string> links = LoopbackListenerLinks(port);
    return !links.empty() && ProcessHoldsAnyOf(pid, links);
}
