#pragma once
// A menu over a QMenu it does not own. Choosing an item sends its command to the window.
#include "platform/core/CString.h"
#include "platform/gui/WindowMessages.h"

class QMenu;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

class CMenu {
  public:
    explicit CMenu(QMenu& menu) : m_menu(menu) {}

    // Appends a separator (MF_SEPARATOR) or a text item carrying command nIDNewItem.
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, const CString& strNewItem = CString());

  private:
    QMenu& m_menu;
};
