#pragma once
// The window messages, commands and result type that pass through message maps.
#include "platform/core/WinTypes.h"

using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_DROPFILES = 0x0233; // wParam: the HDROP of what was dropped (ShellDrop.h)

// Notification code of a push button's click, carried in WM_COMMAND's high word.
constexpr UINT BN_CLICKED = 0;

// System commands; the low four bits are the system's own.
constexpr UINT SC_CLOSE = 0xF060;

// Commands of the standard dialog buttons and of help.
constexpr int IDCANCEL = 2;
constexpr UINT ID_HELP = 0xE146;

constexpr WPARAM MAKEWPARAM(UINT nLow, UINT nHigh) {
    return (nLow & 0xFFFFu) | ((nHigh & 0xFFFFu) << 16);
}
constexpr UINT LOWORD(WPARAM w) {
    return static_cast<UINT>(w & 0xFFFFu);
}
constexpr UINT HIWORD(WPARAM w) {
    return static_cast<UINT>((w >> 16) & 0xFFFFu);
}
