#pragma once
// Message boxes as the program calls them. Where they appear is up to whoever
// installs the presenter: the dialog layer shows them on the GUI thread, tests
// capture them. Without a presenter the text goes to standard error.
#include "platform/core/CString.h"

#include <functional>

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr int IDOK = 1;

// Shows text with the given caption and style; returns the button chosen.
using MessageBoxPresenter =
    std::function<int(const CString& text, const CString& caption, UINT nType)>;

// Replaces the presenter for every later message box, from any thread.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The application-wide message box; its caption is the application's name.
int AfxMessageBox(const CString& text, UINT nType = MB_OK, UINT nIDHelp = 0);
