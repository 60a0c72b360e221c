/*
 * Maps window calls onto a Qt widget and routes messages. Text, state and geometry calls go
 * straight to the attached widget, so Attach has to run first; most of them use the pointer
 * without a null check. SendMessage offers a message to the message map and falls back to
 * DefWindowProc, which turns a close command into WM_CLOSE and passes unhandled commands on to the
 * application. Controls are further CWnd objects held by id, and timers feed WM_TIMER back through
 * SendMessage.
 */
#include "platform/gui/CWnd.h"

#include "platform/gui/CMenu.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/ControlBars.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/QtMessageBox.h"

#include <QLineEdit>
#include <QPainter>
#include <QStatusBar>

namespace {

// RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself. Left 10 and width 100 give 110 here, where right() would give 109.
RECT ToRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

// Defined here because the header only forward-declares CMenu, and destroying the unique_ptr needs
// the complete type.
CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* pWidget) {
    m_pWidget = pWidget;
}

void CWnd::AddDlgItem(int nID, QWidget* pControl) {
    auto pItem = std::make_unique<CWnd>();
    pItem->Attach(pControl);
    // An id added twice drops the earlier CWnd, so a pointer to it from GetDlgItem dangles; the Qt
    // widget itself is not deleted.
    m_dlgItems[nID] = std::move(pItem);
}

void CWnd::SetSystemMenu(std::unique_ptr<CMenu> pMenu) {
    m_pSystemMenu = std::move(pMenu);
}

CWnd* CWnd::GetDlgItem(int nID) const {
    const auto it = m_dlgItems.find(nID);
    return it != m_dlgItems.end() ? it->second.get() : nullptr;
}

void CWnd::SetDlgItemText(int nID, const CString& strText) {
    if (CWnd* pItem = GetDlgItem(nID)) {
        pItem->SetWindowText(strText);
    }
}

void CWnd::SetWindowText(const CString& strText) {
    // The cast gives null for a missing widget or another kind of control, and the call then does
    // nothing.
    if (auto* pEdit = qobject_cast<QLineEdit*>(m_pWidget)) {
        pEdit->setText(strText.ToQString());
    }
}

void CWnd::GetWindowText(CString& rString) const {
    const auto* pEdit = qobject_cast<const QLineEdit*>(m_pWidget);
    rString = CString(pEdit != nullptr ? pEdit->text() : QString());
}

void CWnd::EnableWindow(BOOL bEnable) {
    // Copied to a local so that the lambda holds the widget and not this object.
    QWidget* pWidget = m_pWidget;
    PostToGuiThread(pWidget, [pWidget, bEnable] { pWidget->setEnabled(bEnable != FALSE); });
}

void CWnd::DragAcceptFiles(BOOL bAccept) {
    QWidget* pWidget = m_pWidget;
    PostToGuiThread(pWidget, [pWidget, bAccept] { pWidget->setAcceptDrops(bAccept != FALSE); });
}

BOOL CWnd::IsWindowEnabled() const {
    return m_pWidget->isEnabled() ? TRUE : FALSE;
}

BOOL CWnd::IsIconic() const {
    return m_pWidget->isMinimized() ? TRUE : FALSE;
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
    *lpRect = ToRect(m_pWidget->frameGeometry());
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    *lpRect = ToRect(m_pWidget->rect());
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    // Qt places the client area; take the window manager's frame off the outer rectangle.
    QRect target(x, y, nWidth, nHeight);
    const QRect frame = m_pWidget->frameGeometry();
    const QRect client = m_pWidget->geometry();
    // With borders of 8 and a title bar of 30, a 400x300 target at (0, 0) becomes a 384x262 client
    // area at (8, 30).
    target.adjust(client.left() - frame.left(), client.top() - frame.top(),
                  client.right() - frame.right(), client.bottom() - frame.bottom());
    m_pWidget->setGeometry(target);
    if (bRepaint) {
        m_pWidget->update();
    }
}

void CWnd::SetIcon(HICON hIcon, BOOL) {
    m_pWidget->setWindowIcon(QIconFromHandle(hIcon));
}

CMenu* CWnd::GetSystemMenu(BOOL) const {
    return m_pSystemMenu.get();
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void*) {
    if (m_pWidget == nullptr) {
        return 0;
    }
    // The first use of an id inserts an empty slot, filled below through the reference. A later
    // call with that id finds the timer and skips connect, so each timeout sends one WM_TIMER.
    std::unique_ptr<QTimer>& pTimer = m_timers[nIDEvent];
    if (pTimer == nullptr) {
        pTimer = std::make_unique<QTimer>();
        QObject::connect(pTimer.get(), &QTimer::timeout, pTimer.get(),
                         [this, nIDEvent] { SendMessage(WM_TIMER, nIDEvent); });
    }
    pTimer->start(static_cast<int>(nElapse)); // restarts a running one
    return nIDEvent;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult)) {
        lResult = DefWindowProc(message, wParam, lParam);
    }
    return lResult;
}

int CWnd::MessageBox(const CString& strText, const CString& strCaption, UINT nType) {
    QWidget* pOwner = m_pWidget;
    return CallOnGuiThread([pOwner, strText, strCaption, nType] {
               return ShowQtMessageBox(pOwner, strText, strCaption, nType);
           })
        .value_or(0);
}

void CWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT) {
    const QRect client = m_pWidget->rect();
    for (QStatusBar* pBar : m_pWidget->findChildren<QStatusBar*>(Qt::FindDirectChildrenOnly)) {
        // A bar without the property reads as id 0.
        const UINT nID = pBar->property(kControlBarIdProperty).toUInt();
        if (nID < nIDFirst || nID > nIDLast) {
            continue;
        }
        const int cyBar = pBar->sizeHint().height();
        // QRect::bottom() is the last row, hence the 1: in a client 300 high, a bar of 20 starts
        // at 299 + 1 - 20 = 280.
        pBar->setGeometry(client.left(), client.bottom() + 1 - cyBar, client.width(), cyBar);
    }
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits are masked off because Windows reserves them in system commands.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            // Goes back through the message map, so a WM_CLOSE handler decides what closing means;
            // without one the window stays open.
            SendMessage(WM_CLOSE);
        }
        return 0;
    case WM_COMMAND: // commands the window does not handle go on to the application
        if (CWinApp* pApp = AfxGetApp()) {
            LRESULT lResult = 0;
            pApp->OnWndMsg(message, wParam, 0, &lResult);
            return lResult;
        }
        return 0;
    case WM_ICONERASEBKGND:
        if (auto* pPainter = reinterpret_cast<QPainter*>(wParam)) {
            pPainter->fillRect(m_pWidget->rect(), m_pWidget->palette().window());
        }
        return 0;
    default:
        return 0;
    }
}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    // Calls the default directly, since SendMessage could find this handler in the map again and
    // recurse without end.
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

// Qt has already drawn the background; the controls draw themselves.
void CWnd::OnPaint() {}

// A timer has no default effect.
void CWnd::OnTimer(UINT_PTR) {}
