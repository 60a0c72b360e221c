#pragma once
// Creates a dialog's window from its template: the font, the size, each control at its
// place in dialog units, each edit box named by the static text before it (a control with
// a string of its own id in the string table by that string), and the system menu.
#include "platform/gui/DialogTemplate.h"

#include <memory>
#include <utility>
#include <vector>

class CWnd;
class DialogHost;
class QFont;
class QMenu;
class QWidget;

struct BuiltDialog {
    std::unique_ptr<DialogHost> pHost;
    std::vector<std::pair<int, QWidget*>> controls; // the controls that have an id
    QMenu* pSystemMenu = nullptr;                   // null without WS_SYSMENU
};

// The host sends its messages to wnd; pOwner, when given, owns the window.
BuiltDialog BuildDialog(const DialogTemplate& dialogTemplate, CWnd& wnd, QWidget* pOwner);

// The font a template names. "MS Shell Dlg" is the desktop's sans-serif UI font.
QFont DialogFont(const DialogTemplate& dialogTemplate);
