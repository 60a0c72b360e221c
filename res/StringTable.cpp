// The string table.
#include "res/Tables.h"
#include "res/resource.h"

namespace {
constexpr StringResource kStrings[] = {
    {IDS_ABOUTBOX, L"关于 Torvane(&A)..."},
    // What a screen reader says for the browse button, whose face "..." says nothing.
    {IDC_BTN_BROWSE, L"选择保存路径"},
};
}

std::span<const StringResource> StringTable() {
    return kStrings;
}
