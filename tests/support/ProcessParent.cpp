#include "tests/support/ProcessParent.h"

#include <fstream>
#include <sstream>
#include <string>

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    const std::size_t end = std::getline(in, line) ? line.rfind(')') : std::string::npos;
    if (end == std::string::npos) {
        return std::nullopt;
    }
    // "pid (name) S ppid ...": the name may hold any character, so the fields follow its last ')'.
    std::istringstream fields(line.substr(end + 1));
    ProcessStat stat;
    fields >> stat.state >> stat.parent;
    return fields ? std::optional(stat) : std::nullopt;
}

pid_t LiveParentOf(pid_t pid) {
    const std::optional<ProcessStat> stat = ReadProcessStat(pid);
    return stat && stat->state != 'Z' ? stat->parent : -1;
}
