#pragma once
// The application object. There is one per process; the layer's main runs its
// InitInstance.
#include "platform/gui/CCmdTarget.h"
#include "platform/gui/Icon.h"

class CWnd;

constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

class CWinApp : public CCmdTarget {
  public:
    CWinApp();
    ~CWinApp() override;

    // Start-up. FALSE ends the process at once, TRUE runs the event loop until it quits.
    virtual BOOL InitInstance();

    // The icon resource with that id, or null.
    HICON LoadIcon(UINT nIDResource) const;

    // Torvane ships no help; the command is accepted and does nothing.
    afx_msg void OnHelp();

    CWnd* m_pMainWnd = nullptr;
    // The command line after the program's name: the one address it was given, or empty
    // (CommandLine.h).
    LPCTSTR m_lpCmdLine = L"";
    DWORD m_dwRestartManagerSupportFlags = 0; // accepted; Linux has no restart manager

  protected:
    // Records the name as the application's settings organisation; nothing is stored.
    void SetRegistryKey(LPCTSTR lpszRegistryKey);

    DECLARE_MESSAGE_MAP()
};

// The application object, or null before it is constructed.
CWinApp* AfxGetApp();
