#pragma once
// Sizes the desktop decides; the icon size is the style's large icon.
#include "platform/core/WinTypes.h"

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;

// The metric in pixels, or 0 for a metric this layer does not know.
int GetSystemMetrics(int nIndex);
