#pragma once
// Rectangles in pixels, left/top inclusive and right/bottom exclusive, as Windows keeps them.
#include "platform/core/WinTypes.h"

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
using LPRECT = RECT*;

class CRect : public RECT {
  public:
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
