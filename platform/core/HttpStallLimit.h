#pragma once
// How long a request may go without receiving a byte before it fails: 30 seconds.
#include <chrono>

std::chrono::milliseconds HttpStallLimit();

// Lets tests shorten the limit so a stalled server fails quickly; applies to every request
// sent afterwards, through the same code path as the program's own limit.
void SetHttpStallLimitForTests(std::chrono::milliseconds limit);
