#pragma once
// Message boxes as modal QMessageBoxes, in Chinese with the program's captions.
#include "platform/core/CString.h"

class QWidget;

// Shows the box modally over pParent (or the active window) and returns the button
// chosen. GUI thread only. MB_OK gives an OK button only; MB_ICONERROR the error icon.
// A non-empty strInformative is shown under the text.
int ShowQtMessageBox(QWidget* pParent, const CString& text, const CString& caption, UINT nType,
                     const CString& strInformative = CString());

// Routes AfxMessageBox to ShowQtMessageBox from any thread. A call from another thread
// waits until the box is dismissed; once the GUI has ended it returns 0 without showing.
void InstallQtMessageBoxPresenter();
