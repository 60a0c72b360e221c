#pragma once
// How much memory the system can give this process now: MemAvailable plus free swap, and
// no more than its control group (and each group above it) still allows.
#include <cstdint>
#include <optional>
#include <string_view>

// Nothing when none of it can be read, so that an unreadable /proc never refuses a download.
std::optional<std::uint64_t> AvailableMemoryBytes();

// Lets tests lower the answer to at most nLimit bytes (nothing: no test limit), through the
// same path as the program's own reading.
void SetAvailableMemoryLimitForTests(std::optional<std::uint64_t> nLimit);

// MemAvailable plus SwapFree of a /proc/meminfo text, in bytes; nothing without MemAvailable.
std::optional<std::uint64_t> MeminfoAvailableBytes(std::string_view meminfo);

// What a control group still allows from its limit and usage files' texts: nothing when it
// has no limit ("max", or a file that cannot be read), 0 when usage already exceeds it.
std::optional<std::uint64_t> CgroupRoomBytes(std::string_view limit, std::string_view usage);
