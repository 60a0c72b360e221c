#pragma once
// Waiting for the download threads a test started.
#include <chrono>

// How long a test waits for a download that should end within a second or two.
constexpr std::chrono::seconds kEngineWaitLimit{10};

// Waits until at most nAtMost threads started by AfxBeginThread are still running (by
// default: until every one has returned); false when the limit passes first. On the thread
// of a Qt application it keeps handling events meanwhile, since a download's message box is
// shown there.
bool WaitForEngineThreads(std::chrono::milliseconds limit = kEngineWaitLimit, int nAtMost = 0);
