/*
 * Shows message boxes through Qt and makes them the presenter for the core layer's message boxes.
 * The installed presenter passes the content to the GUI thread, where ShowQtMessageBox builds the
 * box and blocks in exec until it is dismissed.
 */
#include "platform/gui/QtMessageBox.h"

#include "platform/core/MessageBox.h"
#include "platform/gui/GuiThreadCall.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

namespace {

QWidget* DefaultParent() {
    // A modal dialog goes first, so that the box opens over it and not over a window it blocks.
    QWidget* pModal = QApplication::activeModalWidget();
    return pModal != nullptr ? pModal : QApplication::activeWindow();
}

// Qt guesses the informative text's format; a server's words are never markup.
void SetPlainInformativeText(QMessageBox& box, const QString& strText) {
    box.setInformativeText(strText);
    // The label is found by Qt's internal object name, and only after the text is set, because Qt
    // creates it then; with an empty text there may be none.
    if (auto* pLabel = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        pLabel->setTextFormat(Qt::PlainText);
    }
}

} // namespace

int ShowQtMessageBox(QWidget* pParent, const CString& text, const CString& caption, UINT nType,
                     const CString& strInformative) {
    const QMessageBox::Icon icon =
        (nType & MB_ICONERROR) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(icon, caption.ToQString(), text.ToQString(), QMessageBox::Ok,
                    pParent != nullptr ? pParent : DefaultParent());
    box.setTextFormat(Qt::PlainText);
    SetPlainInformativeText(box, strInformative.ToQString());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // OK is the only button, so exec's result is not needed.
    return IDOK;
}

void InstallQtMessageBoxPresenter() {
    SetDetailedMessageBoxPresenter([](const MessageBoxContent& content) {
        // The inner lambda keeps its own copy of the content; 0 stands for a call that brought
        // back no result.
        return CallOnGuiThread([content] {
                   return ShowQtMessageBox(nullptr, content.text, content.caption, content.nType,
                                           content.informativeText);
               })
            .value_or(0);
    });
}
