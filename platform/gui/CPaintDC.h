#pragma once
// Drawing on a window while it paints (inside WM_PAINT only).
#include "platform/gui/Icon.h"

#include <QPainter>

class CWnd;

using HDC = QPainter*;

class CDC {
  public:
    HDC GetSafeHdc() { return &m_painter; }
    // Draws the icon at its system size (SM_CXICON) with its top-left corner at x, y.
    BOOL DrawIcon(int x, int y, HICON hIcon);

  protected:
    explicit CDC(QWidget* pWidget);

  private:
    QPainter m_painter;
};

class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* pWnd);
};
