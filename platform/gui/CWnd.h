#pragma once
// A window: the dialog or one of its controls, over a Qt widget. Widgets are touched on
// the GUI thread only; EnableWindow and GetDlgItem may be called from any thread while
// the window exists.
#include "platform/core/CString.h"
#include "platform/core/MessageBox.h"
#include "platform/gui/CCmdTarget.h"
#include "platform/gui/CRect.h"
#include "platform/gui/Icon.h"

#include <QTimer>

#include <map>
#include <memory>

class CDataExchange;
class CMenu;
class QWidget;

class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    ~CWnd() override;

    // The Qt widget behind this window; null before the window is created.
    QWidget* GetQWidget() const { return m_pWidget; }

    // The control with that id, or null.
    CWnd* GetDlgItem(int nID) const;
    // The text of an edit box; the program sets and reads no other window's text.
    void SetDlgItemText(int nID, const CString& strText);
    void SetWindowText(const CString& strText);
    void GetWindowText(CString& rString) const;

    // From the GUI thread takes effect at once; from another thread it is queued to the
    // GUI thread and returns without waiting.
    void EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    // Whether a drop on the window is taken (WM_DROPFILES) or refused; thread rules as
    // EnableWindow.
    void DragAcceptFiles(BOOL bAccept = TRUE);
    BOOL IsIconic() const;

    // The outer rectangle of a top-level window (the program asks its dialog only) in
    // screen coordinates, frame included.
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    // Places the outer rectangle, frame included.
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);

    void SetIcon(HICON hIcon, BOOL bBigIcon);
    // The window's own system menu, or null when its style has none.
    CMenu* GetSystemMenu(BOOL bRevert) const;
    // Starts or restarts timer nIDEvent; WM_TIMER arrives on the GUI thread. Returns 0
    // before the window exists.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer);

    // Sends the message through the message map, or to the default handling.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // A modal box owned by this window; see AfxMessageBox for the thread rules.
    int MessageBox(const CString& strText, const CString& strCaption, UINT nType = MB_OK);

    // Moves data between controls and members; false when the exchange refused an input
    // (the user has been told and the member keeps its value).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Lays out the control bars with ids in [nIDFirst, nIDLast] along the client edges.
    void RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver);

  protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // What a message without a map entry does.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nIDEvent);

    // Attaches the created widget and its controls; the widget's owner deletes it.
    void Attach(QWidget* pWidget);
    void AddDlgItem(int nID, QWidget* pControl);
    void SetSystemMenu(std::unique_ptr<CMenu> pMenu);

  private:
    QWidget* m_pWidget = nullptr;
    std::map<int, std::unique_ptr<CWnd>> m_dlgItems;
    std::unique_ptr<CMenu> m_pSystemMenu;
    std::map<UINT_PTR, std::unique_ptr<QTimer>> m_timers; // end with this object
};
