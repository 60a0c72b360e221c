#pragma once
// Waiting for something another thread or process brings about, without a fixed sleep.
#include <chrono>
#include <functional>

// Asks condition at once and then every poll until it holds; false when it still does not
// once limit has passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(5));
