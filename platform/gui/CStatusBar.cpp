#include "platform/gui/CStatusBar.h"

#include <QLabel>
#include <QStatusBar>

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    QWidget* pParent = pParentWnd->GetQWidget();
    m_pBar = new QStatusBar(pParent); // owned by the parent widget
    m_pBar->setProperty(kControlBarIdProperty, nID);
    m_pBar->setSizeGripEnabled(pParent->minimumSize() != pParent->maximumSize());
    m_pBar->setVisible((dwStyle & WS_VISIBLE) != 0);
    Attach(m_pBar);
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT*, int nIDCount) {
    for (int i = 0; i < nIDCount; ++i) {
        auto* pPane = new QLabel(m_pBar); // owned by the bar
        m_pBar->addWidget(pPane, 1);
        m_panes.push_back(pPane);
    }
    return TRUE;
}

void CStatusBar::SetPaneInfo(int nIndex, UINT, UINT nStyle, int cxWidth) {
    QLabel* pPane = m_panes.at(static_cast<std::size_t>(nIndex));
    if (nStyle == SBPS_NORMAL) {
        pPane->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
    // At most cxWidth: a pane wider than the bar is cut off rather than widening the window.
    pPane->setMaximumWidth(cxWidth);
}

BOOL CStatusBar::SetPaneText(int nIndex, const CString& strNewText, BOOL bUpdate) {
    QLabel* pPane = m_panes.at(static_cast<std::size_t>(nIndex));
    pPane->setText(strNewText.ToQString());
    if (bUpdate) {
        pPane->repaint();
    }
    return TRUE;
}
