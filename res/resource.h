#pragma once
// Resource identifiers of Torvane.

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TORVANE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_EDIT_URL 1000
#define IDC_EDIT_SAVEPATH 1001
#define IDC_EDIT_THREADS 1002
#define IDC_BTN_START 1003
#define IDC_BTN_BROWSE 1004

// System-menu command of the About entry: its low four bits are zero and it lies below
// the system's own commands (0xF000 and up).
#define IDM_ABOUTBOX 0x0010

// The status bar's one pane; it has no string resource.
#define ID_INDICATOR_STATUS 0x300D
