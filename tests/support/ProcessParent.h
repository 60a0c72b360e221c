#pragma once
// Which process started another, for tests of processes that outlive their starter.
#include <optional>
#include <sys/types.h>

// The state letter and parent of a process, from /proc/<pid>/stat.
struct ProcessStat {
    char state = '?';
    pid_t parent = -1;
};

// nullopt once the process is gone.
std::optional<ProcessStat> ReadProcessStat(pid_t pid);

// The parent of process pid; -1 once it is gone or a zombie.
pid_t LiveParentOf(pid_t pid);
