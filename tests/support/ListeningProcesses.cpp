#include "tests/support/ListeningProcesses.h"

#include "platform/proxy/LoopbackListeners.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>

std::vector<pid_t> ProcessesListeningOnLoopback(std::uint16_t port) {
    std::vector<pid_t> pids;
    // The socket table is read once, not for every process.
    const std::vector<std::string> links = LoopbackListenerLinks(port);
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(
        links.empty() ? nullptr : ::opendir("/proc"), ::closedir);
    while (processes) {
        const dirent* entry = ::readdir(processes.get());
        if (entry == nullptr) {
            break;
        }
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && ProcessHoldsAnyOf(static_cast<pid_t>(pid), links)) {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    return pids;
}
