// The string table.
#include "res/Tables.h"
#include "res/resource.h"

namespace {
constexpr StringResource kStrings[] = {{IDS_ABOUTBOX, L"关于 Torvane(&A)..."}};
}

std::span<const StringResource> StringTable() {
    return kStrings;
}
