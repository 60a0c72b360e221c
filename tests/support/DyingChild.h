#pragma once
// For tests that what a process starts dies with it: a forked child starts it, reports it,
// then dies as a program can die without cleaning up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/types.h>

enum class Death { Killed, Aborted, ExitedWithoutCleanUp };

// What the child started: a process and the loopback port it serves.
struct StartedInChild {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

// Forks a child that runs start and reports its result, then dies as asked (Killed: by the
// parent's SIGKILL once the report is in). What start brings up must outlive it (a static,
// say), since the child dies without running destructors. Returns the report once the child is
// reaped; pid -1 when start threw or no report came within limit.
StartedInChild StartInDyingChild(const std::function<StartedInChild()>& start, Death death,
                                 std::chrono::milliseconds limit);
