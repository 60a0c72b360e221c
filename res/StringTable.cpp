// The string table.
#include "platform/gui/Resources.h"
#include "res/resource.h"

const wchar_t* AfxFindString(UINT nID) {
    switch (nID) {
    case IDS_ABOUTBOX:
        return L"关于 Torvane(&A)...";
    default:
        return nullptr;
    }
}
