#pragma once
// A dialog template held as data, as a resource script states it: caption, styles, font,
// size and controls, every place in dialog units.
#include "platform/core/WinTypes.h"

#include <span>

// The window class of a control; its style picks the variant (push button or group box...).
enum class DialogItemClass { Button, Edit, Static };

constexpr int IDC_STATIC = -1;

struct DialogItem {
    DialogItemClass itemClass = DialogItemClass::Static;
    const wchar_t* pszText = L"";
    int nID = IDC_STATIC;
    DWORD dwStyle = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    UINT nIconID = 0; // the icon resource of an SS_ICON static
};

struct DialogTemplate {
    const wchar_t* pszCaption = L"";
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    int cx = 0;
    int cy = 0;
    const wchar_t* pszFontFace = L"MS Shell Dlg";
    int nPointSize = 9;
    std::span<const DialogItem> items;
};
