#pragma once
// Which process started another, for tests of processes that outlive their starter.
#include <sys/types.h>

// The parent of process pid, from /proc/<pid>/stat; -1 once it is gone or a zombie.
pid_t LiveParentOf(pid_t pid);
