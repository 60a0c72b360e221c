#pragma once
// The Qt dialog behind a CDialog. It turns Qt's events into the window's messages:
// clicks, Enter and Escape into WM_COMMAND, paint events into WM_PAINT, the system menu
// (Alt+Space or a right-click on the background) and a close request into WM_SYSCOMMAND,
// and, while it accepts drops, a link or text dropped anywhere on it into WM_DROPFILES.
#include "platform/gui/WindowMessages.h"

#include <QDialog>

class CWnd;
class QMenu;

class DialogHost : public QDialog {
  public:
    DialogHost(CWnd& wnd, QWidget* pOwner, Qt::WindowFlags flags);

    // The menu that Alt+Space and a right-click open; its items carry their command.
    void SetSystemMenu(QMenu* pMenu);
    // The command Enter sends when no push button has the focus.
    void SetDefaultCommand(UINT nID) { m_nDefaultID = nID; }
    // Sends WM_COMMAND with the id and code to the window.
    void SendCommand(UINT nID, UINT nCode = BN_CLICKED);

  protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

  private:
    void ShowSystemMenu(const QPoint& globalPos);

    CWnd& m_wnd;
    QMenu* m_pSystemMenu = nullptr;
    UINT m_nDefaultID = 1; // IDOK
};
