#pragma once
// Message boxes as the program calls them. Where they appear is up to whoever
// installs the presenter: the dialog layer shows them on the GUI thread, tests
// capture them. Without a presenter the text goes to standard error.
#include "platform/core/CString.h"

#include <functional>

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr int IDOK = 1;

// What one box shows: its text, the detail under it (empty for none), its caption and style.
struct MessageBoxContent {
    CString text;
    CString informativeText;
    CString caption;
    UINT nType = MB_OK;
};

// Shows text with the given caption and style; returns the button chosen.
using MessageBoxPresenter =
    std::function<int(const CString& text, const CString& caption, UINT nType)>;
// Shows a whole box, its informative text included; returns the button chosen.
using DetailedMessageBoxPresenter = std::function<int(const MessageBoxContent& content)>;

// Replaces the presenter for every later message box, from any thread. This one is not
// shown the informative text.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);
// The same for a presenter that shows the informative text too.
void SetDetailedMessageBoxPresenter(DetailedMessageBoxPresenter presenter);

// The application-wide message box; its caption is the application's name.
int AfxMessageBox(const CString& text, UINT nType = MB_OK, UINT nIDHelp = 0);
// The same box with informativeText under its text, in smaller type: the detail a user or a
// bug report needs.
int MessageBoxWithDetail(const CString& text, const CString& informativeText, UINT nType);
