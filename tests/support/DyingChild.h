#pragma once
// For tests that what a process starts dies with it: a helper executable, run as a child,
// starts it, reports it, then dies as a program can die without cleaning up. The child
// execs at once, so nothing of the test process (its threads, locks, heap) runs in it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

enum class Death { Killed, Aborted, ExitedWithoutCleanUp };

// What the child started: a process and the loopback port it serves.
struct StartedInChild {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

// Runs helper with the death's name and then the arguments, and waits at most limit for its
// report; the child then dies as asked (Killed: by SIGKILL from here once the report is in).
// Returns the report once the child is reaped; pid -1 when no report came.
StartedInChild StartInDyingChild(const std::string& strHelper,
                                 const std::vector<std::string>& arguments, Death death,
                                 std::chrono::milliseconds limit);

// In the helper: the death its first argument names.
std::optional<Death> DeathNamed(const char* pszName);

// In the helper: reports what it started on standard output, then dies as asked, without
// destructors (what it started must be a static or be left to the kernel).
[[noreturn]] void ReportAndDie(const StartedInChild& started, Death death);
