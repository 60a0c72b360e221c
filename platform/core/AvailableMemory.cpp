#include "platform/core/AvailableMemory.h"

#include "platform/core/DecimalText.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

constexpr std::uint64_t kNoTestLimit = std::numeric_limits<std::uint64_t>::max();
std::atomic<std::uint64_t> g_testLimit{kNoTestLimit};

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The number a /proc or control-group file starts with, after blanks ("123 kB", "4096\n").
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    return ParseDecimal(text.substr(0, text.find_first_not_of("0123456789")),
                        std::numeric_limits<std::uint64_t>::max());
}

// The value of a "Name:   123 kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> MeminfoField(std::string_view meminfo, std::string_view name) {
    std::size_t at = 0;
    while (at < meminfo.size()) {
        const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        std::string_view line = meminfo.substr(at, end - at);
        at = end + 1;
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
            const std::optional<std::uint64_t> nKiB = ParseNumber(line.substr(name.size() + 1));
            if (nKiB && *nKiB <= std::numeric_limits<std::uint64_t>::max() / 1024) {
                return *nKiB * 1024;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Smaller(std::optional<std::uint64_t> nA,
                                     std::optional<std::uint64_t> nB) {
    if (!nA || !nB) {
        return nA ? nA : nB;
    }
    return std::min(*nA, *nB);
}

// Where the process's memory control group lives, and the names of its files there.
struct CgroupFiles {
    std::string root;      // the mount point, where the walk up the groups ends
    std::string directory; // the process's own group
    const char* pszLimit = "/memory.max";
    const char* pszUsage = "/memory.current";
};

// The v1 memory hierarchy's entry of /proc/self/cgroup ("N:...,memory,...:/path"), which
// holds the memory limit where both versions are mounted, else the v2 entry ("0::/path").
std::optional<CgroupFiles> FindCgroup() {
    const std::optional<std::string> text = ReadText("/proc/self/cgroup");
    if (!text) {
        return std::nullopt;
    }
    std::istringstream lines(*text);
    std::string line;
    std::optional<CgroupFiles> version2;
    while (std::getline(lines, line)) {
        if (line.starts_with("0::/")) {
            version2 = CgroupFiles{"/sys/fs/cgroup", "/sys/fs/cgroup" + line.substr(3)};
            continue;
        }
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        // Built by appends: GCC 12 at -O2 warns (-Wrestrict) on the same concatenation.
        std::string controllers = ",";
        controllers.append(line, first + 1, second - first - 1).append(",");
        if (controllers.find(",memory,") != std::string::npos) {
            return CgroupFiles{"/sys/fs/cgroup/memory",
                               "/sys/fs/cgroup/memory" + line.substr(second + 1),
                               "/memory.limit_in_bytes", "/memory.usage_in_bytes"};
        }
    }
    return version2;
}

// The least room left in the process's control group and the groups above it.
std::optional<std::uint64_t> CgroupRoom() {
    const std::optional<CgroupFiles> cgroup = FindCgroup();
    if (!cgroup) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> nRoom;
    std::string path = cgroup->directory;
    // Up to and including the mount point, which is the process's own group when the
    // container has a control group namespace.
    for (;;) {
        nRoom = Smaller(nRoom, CgroupRoomBytes(ReadText(path + cgroup->pszLimit).value_or(""),
                                               ReadText(path + cgroup->pszUsage).value_or("")));
        if (path.size() <= cgroup->root.size()) {
            return nRoom;
        }
        path.resize(path.rfind('/'));
    }
}

} // namespace

std::optional<std::uint64_t> MeminfoAvailableBytes(std::string_view meminfo) {
    const std::optional<std::uint64_t> nAvailable = MeminfoField(meminfo, "MemAvailable");
    if (!nAvailable) {
        return std::nullopt;
    }
    const std::uint64_t nSwapFree = MeminfoField(meminfo, "SwapFree").value_or(0);
    return *nAvailable + std::min(nSwapFree, kNoTestLimit - *nAvailable);
}

std::optional<std::uint64_t> CgroupRoomBytes(std::string_view limit, std::string_view usage) {
    const std::optional<std::uint64_t> nLimit = ParseNumber(limit);
    const std::optional<std::uint64_t> nUsage = ParseNumber(usage);
    if (!nLimit || !nUsage) {
        return std::nullopt;
    }
    return *nLimit > *nUsage ? *nLimit - *nUsage : 0;
}

std::optional<std::uint64_t> AvailableMemoryBytes() {
    const std::optional<std::uint64_t> nAvailable =
        Smaller(MeminfoAvailableBytes(ReadText("/proc/meminfo").value_or("")), CgroupRoom());
    const std::uint64_t nTestLimit = g_testLimit.load();
    return nTestLimit == kNoTestLimit ? nAvailable : Smaller(nAvailable, nTestLimit);
}

void SetAvailableMemoryLimitForTests(std::optional<std::uint64_t> nLimit) {
    g_testLimit.store(nLimit.value_or(kNoTestLimit));
}
