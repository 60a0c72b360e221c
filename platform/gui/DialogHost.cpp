#include "platform/gui/DialogHost.h"

#include "platform/gui/CWnd.h"
#include "platform/gui/ShellDrop.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

namespace {

// Data that holds a link or text can be dropped.
void AcceptDroppable(QDragMoveEvent& event) {
    if (!DroppedItemsOf(*event.mimeData()).items.empty()) {
        event.acceptProposedAction();
    }
}

} // namespace

DialogHost::DialogHost(CWnd& wnd, QWidget* pOwner, Qt::WindowFlags flags)
    : QDialog(pOwner, flags), m_wnd(wnd) {}

void DialogHost::SetSystemMenu(QMenu* pMenu) {
    m_pSystemMenu = pMenu;
    connect(pMenu, &QMenu::triggered, this, [this](QAction* pAction) {
        const auto nCommand = static_cast<WPARAM>(pAction->data().toULongLong());
        // After the menu has closed, so that a modal box opened by the command owns the input.
        QMetaObject::invokeMethod(
            this, [this, nCommand] { m_wnd.SendMessage(WM_SYSCOMMAND, nCommand); },
            Qt::QueuedConnection);
    });
    auto* pShortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this); // owned by this
    connect(pShortcut, &QShortcut::activated, this,
            [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });
}

void DialogHost::SendCommand(UINT nID, UINT nCode) {
    m_wnd.SendMessage(WM_COMMAND, MAKEWPARAM(nID, nCode));
}

void DialogHost::keyPressEvent(QKeyEvent* pEvent) {
    const bool bPlain = (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (pEvent->key()) {
    case Qt::Key_Escape:
        if (bPlain) {
            SendCommand(IDCANCEL);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (bPlain) {
            // As on Windows: a focused push button is pressed, otherwise the default command.
            if (auto* pButton = qobject_cast<QPushButton*>(focusWidget())) {
                pButton->click();
            } else {
                SendCommand(m_nDefaultID);
            }
            return;
        }
        break;
    case Qt::Key_F1:
        SendCommand(ID_HELP);
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(pEvent);
}

void DialogHost::closeEvent(QCloseEvent* pEvent) {
    // The window closes only through the window's own handling of SC_CLOSE (EndDialog).
    pEvent->ignore();
    m_wnd.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
}

void DialogHost::paintEvent(QPaintEvent*) {
    m_wnd.SendMessage(WM_PAINT);
}

void DialogHost::contextMenuEvent(QContextMenuEvent* pEvent) {
    if (m_pSystemMenu != nullptr) {
        ShowSystemMenu(pEvent->globalPos());
    }
}

// Qt brings drag events here only while the host accepts drops (DragAcceptFiles): its
// controls take none themselves, so a drop anywhere on the window is the window's.
void DialogHost::dragEnterEvent(QDragEnterEvent* pEvent) {
    AcceptDroppable(*pEvent);
}

void DialogHost::dragMoveEvent(QDragMoveEvent* pEvent) {
    AcceptDroppable(*pEvent);
}

void DialogHost::dropEvent(QDropEvent* pEvent) {
    const DROPFILES dropped = DroppedItemsOf(*pEvent->mimeData());
    if (dropped.items.empty()) {
        return;
    }
    pEvent->acceptProposedAction();
    m_wnd.SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&dropped));
}

void DialogHost::ShowSystemMenu(const QPoint& globalPos) {
    m_pSystemMenu->popup(globalPos);
}
