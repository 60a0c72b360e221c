#pragma once
// Drives dialogs offscreen the way a person would: runs one modally while a test script
// types and clicks, answers every modal box that pops up and remembers what it said.
#include "platform/gui/CDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

class QLineEdit;
class QMimeData;

struct SeenBox {
    QString caption;
    QString text;
    QString informativeText;        // the detail under the text
    bool bInformativePlain = false; // shown as it is, never read as markup
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool bOnGuiThread = false;
};

// While it lives, answers every QMessageBox that becomes the active modal widget by
// clicking its first button, and records it first.
class MessageBoxAnswerer {
  public:
    MessageBoxAnswerer();
    const std::vector<SeenBox>& Boxes() const { return m_boxes; }

  private:
    void Poll();

    QTimer m_timer;
    std::vector<SeenBox> m_boxes;
};

// How long a dialog driven by a script may stay open: beyond every bounded wait of a
// script, so only a hang reaches it.
constexpr int kModalLimitMs = 20000;

// Runs dlg modally and calls script from inside its event loop; presses Escape on the
// dialog afterwards if the script left it open. Returns DoModal's result. A dialog still
// open after kModalLimitMs, or a box nobody answers, ends the test binary with a message
// naming the window that hangs.
INT_PTR RunModal(CDialog& dlg, const std::function<void()>& script);

// Calls answer(widget) once, for the first modal widget of type T that appears within
// kModalLimitMs.
template <typename T> void AnswerNextModal(std::function<void(T*)> answer) {
    auto* pTimer = new QTimer; // deletes itself once it has answered or given up
    QTimer::singleShot(kModalLimitMs, pTimer, [pTimer] {
        pTimer->stop();
        pTimer->deleteLater();
    });
    QObject::connect(pTimer, &QTimer::timeout, pTimer, [pTimer, answer] {
        if (auto* pWidget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            pTimer->stop();
            pTimer->deleteLater();
            answer(pWidget);
        }
    });
    pTimer->start(10);
}

QLineEdit* EditOf(const CWnd& dlg, int nID);
// Clicks into the box, selects what is there and types text over it.
void TypeInto(const CWnd& dlg, int nID, const QString& text);
// Selects what is in the box and pastes text over it from the clipboard (Ctrl+V), line
// breaks and all.
void PasteInto(const CWnd& dlg, int nID, const QString& text);
// Drags data over the window to pos (in the window's coordinates) and drops it there when
// the window takes it, as the window system hands a drag to Qt. True when it was taken.
bool DragAndDrop(const CWnd& dlg, const QPoint& pos, const QMimeData& data);
void ClickButton(const CWnd& dlg, int nID);
QString StatusText(const CWnd& dlg);
// True when the three inputs and both buttons are all enabled (or all disabled for false).
bool InputsEnabled(const CWnd& dlg, bool bEnabled);
