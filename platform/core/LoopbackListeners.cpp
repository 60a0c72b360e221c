/*
 * Finds listeners in two steps: the kernel's IPv4 TCP table gives the inodes of the sockets
 * listening on the port, then the links in /proc/<pid>/fd show which process holds one of them.
 * Both public functions read the table first and skip the descriptor search when nothing listens.
 * Each answer is a snapshot, as processes may come and go meanwhile.
 */
#include "platform/core/LoopbackListeners.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr char kListenState[] = "0A";
constexpr char kLoopbackHex[] = "0100007F"; // 127.0.0.1 as the kernel prints it

// The inodes of the sockets listening on 127.0.0.1:port.
std::vector<std::string> ListeningInodes(std::uint16_t port) {
    std::vector<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::size_t colon = local.find(':');
        // Address and port stand in hex around the colon: for port 8888 the local field reads
        // "0100007F:22B8", and strtoul in base 16 turns 22B8 back into 8888.
        if (state == kListenState && colon != std::string::npos &&
            local.compare(0, colon, kLoopbackHex) == 0 &&
            std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) {
            // Spelled the way a socket's descriptor link reads, so that HoldsAnyOf can compare
            // whole strings.
            inodes.push_back("socket:[" + inode + "]");
        }
    }
    return inodes;
}

bool HoldsAnyOf(pid_t pid, const std::vector<std::string>& links) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(dir.c_str()), ::closedir);
    if (!entries) {
        return false; // gone, or not ours to look at
    }
    char target[64];
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string path = dir + "/" + entry->d_name;
        // readlink writes no terminator, so n gives the length. A target cut off at 64 bytes is
        // longer than any socket link and cannot match.
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n > 0 && std::find(links.begin(), links.end(),
                               std::string(target, static_cast<std::size_t>(n))) != links.end()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool ProcessListensOnLoopback(pid_t pid, std::uint16_t port) {
    const std::vector<std::string> links = ListeningInodes(port);
    return !links.empty() && HoldsAnyOf(pid, links);
}

std::vector<pid_t> ProcessesListeningOnLoopback(std::uint16_t port) {
    std::vector<pid_t> pids;
    const std::vector<std::string> links = ListeningInodes(port);
    if (links.empty()) {
        return pids;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir("/proc"), ::closedir);
    if (!processes) {
        return pids;
    }
    while (const dirent* entry = ::readdir(processes.get())) {
        char* end = nullptr;
        // Only wholly numeric names are processes: "self" yields 0 and is skipped, "1234" is
        // searched.
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && HoldsAnyOf(static_cast<pid_t>(pid), links)) {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    return pids;
}
