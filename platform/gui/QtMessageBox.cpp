#include "platform/gui/QtMessageBox.h"

#include "platform/core/MessageBox.h"
#include "platform/gui/GuiThreadCall.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QWidget* DefaultParent() {
    QWidget* pModal = QApplication::activeModalWidget();
    return pModal != nullptr ? pModal : QApplication::activeWindow();
}

} // namespace

int ShowQtMessageBox(QWidget* pParent, const CString& text, const CString& caption, UINT nType) {
    const QMessageBox::Icon icon =
        (nType & MB_ICONERROR) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(icon, caption.ToQString(), text.ToQString(), QMessageBox::Ok,
                    pParent != nullptr ? pParent : DefaultParent());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return IDOK;
}

void InstallQtMessageBoxPresenter() {
    SetMessageBoxPresenter([](const CString& text, const CString& caption, UINT nType) {
        return CallOnGuiThread([text, caption, nType] {
                   return ShowQtMessageBox(nullptr, text, caption, nType);
               })
            .value_or(0);
    });
}
