/*
 * Drives a modal dialog from inside its own event loop. RunModal queues the script before DoModal
 * blocks, and the script then uses the helpers below to find controls by ID, send them synthetic
 * mouse, key and drop events, and read back their state. Boxes that open meanwhile are handled by
 * MessageBoxAnswerer, whose timer keeps firing in nested event loops.
 */
#include "tests/ui/DialogDriver.h"

#include "res/resource.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QWindow>

namespace {

// Whether the box's detail label shows its text as it is; false when it has none.
bool IsInformativeTextPlain(const QMessageBox& box) {
    // This is the object name Qt gives the label inside QMessageBox; the box has no such label
    // until an informative text is set.
    const auto* pLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    return pLabel != nullptr && pLabel->textFormat() == Qt::PlainText;
}

} // namespace

MessageBoxAnswerer::MessageBoxAnswerer() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(10);
}

void MessageBoxAnswerer::Poll() {
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (pBox == nullptr || !pBox->isVisible()) {
        return;
    }
    // Everything is copied before the click below, because the click can close the box and end its
    // life.
    SeenBox seen{pBox->windowTitle(),
                 pBox->text(),
                 pBox->informativeText(),
                 IsInformativeTextPlain(*pBox),
                 pBox->icon(),
                 {},
                 pBox->thread() == QApplication::instance()->thread()};
    for (QAbstractButton* pButton : pBox->buttons()) {
        seen.buttons << pButton->text();
    }
    m_boxes.push_back(seen);
    QTest::mouseClick(pBox->buttons().first(), Qt::LeftButton);
}

namespace {

// Runs from the watchdog's timeout; qFatal ends the process, so a stuck nested loop need not
// unwind. The limit of 20000 ms prints as 20 s.
[[noreturn]] void ReportHang() {
    const QWidget* pModal = QApplication::activeModalWidget();
    qFatal("a dialog was still open after %d s; the active modal window is %s \"%s\"",
           kModalLimitMs / 1000, pModal != nullptr ? pModal->metaObject()->className() : "none",
           pModal != nullptr ? qPrintable(pModal->windowTitle()) : "");
}

} // namespace

INT_PTR RunModal(CDialog& dlg, const std::function<void()>& script) {
    QTimer watchdog; // its timeout fires in every nested event loop, a box's included
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, ReportHang);
    watchdog.start(kModalLimitMs);
    // A zero timer fires only once an event loop runs, so the script starts inside DoModal.
    // Capturing by reference works because this function doesn't return before DoModal does.
    QTimer::singleShot(0, [&dlg, &script] {
        if (!QTest::qWaitForWindowActive(dlg.GetQWidget())) {
            qWarning("the dialog did not become active; driving it anyway");
        }
        script();
        // A script that closed the dialog itself leaves it hidden, and it gets no Escape.
        if (dlg.GetQWidget()->isVisible()) {
            QTest::keyClick(dlg.GetQWidget(), Qt::Key_Escape);
        }
    });
    return dlg.DoModal();
}

// Null when the control isn't a line edit; the ID itself must exist, since GetDlgItem's result is
// dereferenced unchecked.
QLineEdit* EditOf(const CWnd& dlg, int nID) {
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(nID)->GetQWidget());
}

void TypeInto(const CWnd& dlg, int nID, const QString& text) {
    QLineEdit* pEdit = EditOf(dlg, nID);
    QTest::mouseClick(pEdit, Qt::LeftButton);
    QTest::keyClick(pEdit, Qt::Key_A, Qt::ControlModifier);
    // With no characters to type over the selection, the old text would stay, so Delete removes
    // it.
    if (text.isEmpty()) {
        QTest::keyClick(pEdit, Qt::Key_Delete);
    }
    // Goes by UTF-16 unit: "7" is sent as a key click, while "２" (U+FF12) is above 0x7F and goes
    // as a key press carrying its text.
    for (const QChar ch : text) {
        if (ch.unicode() <= 0x7F) {
            QTest::keyClick(pEdit, static_cast<char>(ch.unicode()));
            continue;
        }
        // What an input method delivers for a character the keyboard has no key for.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(pEdit, &press);
    }
}

void PasteInto(const CWnd& dlg, int nID, const QString& text) {
    QLineEdit* pEdit = EditOf(dlg, nID);
    // Replaces whatever the clipboard held, and doesn't restore it.
    QApplication::clipboard()->setText(text);
    QTest::mouseClick(pEdit, Qt::LeftButton);
    QTest::keyClick(pEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pEdit, Qt::Key_V, Qt::ControlModifier);
}

bool DragAndDrop(const CWnd& dlg, const QPoint& pos, const QMimeData& data) {
    // Events go to the native window rather than the widget, so Qt itself picks the widget under
    // pos. The handle exists only once the dialog's window has been created.
    QWindow* pWindow = dlg.GetQWidget()->windowHandle();
    constexpr Qt::DropActions kActions = Qt::CopyAction | Qt::LinkAction;
    QDragEnterEvent enter(pos, kActions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pWindow, &enter);
    if (!enter.isAccepted()) {
        // A refused drag ends with a leave event, so no drop is sent and Qt's drag state is reset.
        QDragLeaveEvent leave;
        QApplication::sendEvent(pWindow, &leave);
        return false;
    }
    QDropEvent drop(pos, kActions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pWindow, &drop);
    return drop.isAccepted();
}

void ClickButton(const CWnd& dlg, int nID) {
    QTest::mouseClick(dlg.GetDlgItem(nID)->GetQWidget(), Qt::LeftButton);
}

QString StatusText(const CWnd& dlg) {
    // Reads the first label found in the status bar. A missing bar or label gives an empty string,
    // the same as a blank pane.
    const auto* pBar = dlg.GetQWidget()->findChild<QStatusBar*>();
    const auto* pPane = pBar != nullptr ? pBar->findChild<QLabel*>() : nullptr;
    return pPane != nullptr ? pPane->text() : QString();
}

bool InputsEnabled(const CWnd& dlg, bool bEnabled) {
    for (const int nID :
         {IDC_EDIT_URL, IDC_EDIT_SAVEPATH, IDC_EDIT_THREADS, IDC_BTN_BROWSE, IDC_BTN_START}) {
        // One control in the other state is enough to fail, so a mixed set returns false for both
        // values of bEnabled.
        if ((dlg.GetDlgItem(nID)->IsWindowEnabled() != FALSE) != bEnabled) {
            return false;
        }
    }
    return true;
}
