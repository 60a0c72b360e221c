#pragma once
// A status bar of text panes, a child of its window, laid along the bottom edge by
// RepositionBars.
#include "platform/gui/CWnd.h"
#include "platform/gui/ControlBars.h"
#include "platform/gui/WindowStyles.h"

#include <vector>

class QLabel;
class QStatusBar;

constexpr DWORD CBRS_BOTTOM = 0x2000;
constexpr UINT SBPS_NORMAL = 0x0000;

class CStatusBar : public CWnd {
  public:
    // Creates the bar on the parent; only the bottom alignment exists.
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT nID = AFX_IDW_STATUS_BAR);
    // One empty pane per id.
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    // Sets the pane's id, style (SBPS_NORMAL: a sunken pane) and width in pixels.
    void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
    // Sets the pane's text; with bUpdate the pane is redrawn at once.
    BOOL SetPaneText(int nIndex, const CString& strNewText, BOOL bUpdate = TRUE);

  private:
    QStatusBar* m_pBar = nullptr;
    std::vector<QLabel*> m_panes;
};
