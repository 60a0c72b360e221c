/*
 * Gathers the process numbers found in /proc and leaves it to LoopbackListenersAmong to pick the
 * listeners.
 */
#include "tests/support/ListeningProcesses.h"

#include "platform/proxy/TinyproxyProcess.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>

std::vector<pid_t> ProcessesListeningOnLoopback(std::uint16_t port) {
    std::vector<pid_t> pids;
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(::opendir("/proc"), ::closedir);
    while (processes) {
        const dirent* entry = ::readdir(processes.get());
        if (entry == nullptr) {
            break;
        }
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries such as "self" or "meminfo" are no processes: their names are not numbers to the
        // last character.
        if (pid > 0 && *end == '\0') {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    return LoopbackListenersAmong(pids, port);
}
