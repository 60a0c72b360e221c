// Dialog templates 100 (the About box) and 102 (the main dialog), places in dialog units.
#include "platform/core/MessageBox.h"
#include "platform/gui/WindowStyles.h"
#include "res/Tables.h"
#include "res/resource.h"

namespace {

// ES_AUTOHSCROLL lets a URL or path longer than the field scroll as it is typed.
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kButtonStyle = BS_PUSHBUTTON | WS_TABSTOP;

// The numbers after the style are x, y, width and height; the icon item's ninth value names the
// icon resource to show. Items the code never addresses share IDC_STATIC, so that identifier
// cannot pick out one of them.
constexpr DialogItem kAboutItems[] = {
    {DialogItemClass::Static, L"", IDC_STATIC, SS_ICON, 14, 14, 21, 20, IDR_MAINFRAME},
    {DialogItemClass::Static, L"Torvane，1.0 版", IDC_STATIC, SS_LEFT | SS_NOPREFIX, 42, 14, 114,
     8},
    {DialogItemClass::Static, L"多线程 HTTP 下载工具", IDC_STATIC, SS_LEFT, 42, 26, 114, 8},
    {DialogItemClass::Button, L"确定", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 113, 41, 50, 14},
};

// The group box runs from x 12 to 290 and encloses the other items, so moving one means checking
// its edges: the path field ends at 58 + 192 = 250, four units before the browse button at 254.
constexpr DialogItem kMainItems[] = {
    {DialogItemClass::Button, L"任务信息", IDC_STATIC, BS_GROUPBOX, 12, 7, 278, 70},
    {DialogItemClass::Static, L"下载地址：", IDC_STATIC, SS_LEFT, 21, 19, 40, 15},
    {DialogItemClass::Edit, L"", IDC_EDIT_URL, kEditStyle, 58, 16, 224, 18},
    {DialogItemClass::Static, L"保存路径：", IDC_STATIC, SS_LEFT, 21, 40, 40, 15},
    {DialogItemClass::Edit, L"", IDC_EDIT_SAVEPATH, kEditStyle, 58, 37, 192, 18},
    {DialogItemClass::Static, L"线程数：", IDC_STATIC, SS_LEFT, 21, 60, 40, 15},
    {DialogItemClass::Edit, L"", IDC_EDIT_THREADS, kEditStyle, 58, 57, 55, 18},
    {DialogItemClass::Button, L"开始下载", IDC_BTN_START, kButtonStyle, 116, 57, 166, 17},
    {DialogItemClass::Button, L"...", IDC_BTN_BROWSE, kButtonStyle, 254, 38, 29, 17},
};

// The size follows the items: the button ends at 113 + 50 = 163 and 41 + 14 = 55, which leaves 7
// units to the right and below in 170 by 62.
constexpr DialogTemplate kAboutBox = {L"关于 Torvane",
                                      DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                      0,
                                      170,
                                      62,
                                      L"MS Shell Dlg",
                                      9,
                                      kAboutItems};

// WS_THICKFRAME gives the window a sizing border, and WS_EX_ACCEPTFILES marks it as a target for
// dropped files.
constexpr DialogTemplate kMainDialog = {L"多线程下载文件",
                                        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                            WS_THICKFRAME,
                                        WS_EX_APPWINDOW | WS_EX_ACCEPTFILES,
                                        303,
                                        91,
                                        L"MS Shell Dlg",
                                        9,
                                        kMainItems};

// Holds pointers, so the templates must have static storage, as they do at namespace scope.
constexpr DialogResource kDialogs[] = {{IDD_ABOUTBOX, &kAboutBox},
                                       {IDD_TORVANE_DIALOG, &kMainDialog}};

} // namespace

// The span refers to the static array itself and stays valid for the whole run.
std::span<const DialogResource> DialogTable() {
    return kDialogs;
}
