#include "tests/support/ProcessParent.h"

#include <cstdlib>
#include <fstream>
#include <string>

pid_t LiveParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name may hold any character: the state and the parent follow its last ')'.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 4 >= stat.size() || stat[end + 2] == 'Z') {
        return -1;
    }
    return static_cast<pid_t>(std::atoi(stat.c_str() + end + 4));
}
