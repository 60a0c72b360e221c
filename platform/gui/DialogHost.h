#pragma once
// The Qt dialog behind a CDialog. It turns Qt's events into the window's messages:
// clicks, Enter and Escape into WM_COMMAND, paint and timer events into WM_PAINT and
// WM_TIMER, the system menu (Alt+Space or a right-click on the background) and a close
// request into WM_SYSCOMMAND.
#include "platform/gui/WindowMessages.h"

#include <QDialog>

#include <map>

class CWnd;
class QMenu;

class DialogHost : public QDialog {
  public:
    DialogHost(CWnd& wnd, QWidget* pOwner, Qt::WindowFlags flags);

    // The menu that Alt+Space and a right-click open; its items carry their command.
    void SetSystemMenu(QMenu* pMenu);
    // The command Enter sends when no push button has the focus.
    void SetDefaultCommand(UINT nID) { m_nDefaultID = nID; }
    // Starts or restarts the window's timer nIDEvent.
    void StartTimer(UINT_PTR nIDEvent, UINT nElapse);
    // Sends WM_COMMAND with the id and code to the window.
    void SendCommand(UINT nID, UINT nCode = BN_CLICKED);

  protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

  private:
    void ShowSystemMenu(const QPoint& globalPos);

    CWnd& m_wnd;
    QMenu* m_pSystemMenu = nullptr;
    UINT m_nDefaultID = 1;            // IDOK
    std::map<int, UINT_PTR> m_timers; // Qt's timer id -> the window's timer id
};
