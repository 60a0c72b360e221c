#pragma once
// The ids of control bars and the widget property that carries one: what a bar sets on
// its widget and RepositionBars reads back.
#include "platform/core/WinTypes.h"

constexpr UINT AFX_IDW_CONTROLBAR_FIRST = 0xE800;
constexpr UINT AFX_IDW_CONTROLBAR_LAST = 0xE8FF;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;

inline constexpr char kControlBarIdProperty[] = "afxControlBarId";
