/*
 * Static construction sets the restart flag first; InitInstance then readies the controls and
 * shell support, and stays inside DoModal until the dialog closes.
 */
#include "ui/Torvane.h"

#include "platform/gui/StartupServices.h"
#include "ui/TorvaneDlg.h"

#include <memory>

BEGIN_MESSAGE_MAP(CTorvaneApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CTorvaneApp::CTorvaneApp() {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

CTorvaneApp theApp;

BOOL CTorvaneApp::InitInstance() {
    INITCOMMONCONTROLSEX InitCtrls;
    InitCtrls.dwSize = sizeof(InitCtrls);
    InitCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&InitCtrls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    auto pShellManager = std::make_unique<CShellManager>();
    SetRegistryKey(L"应用程序向导生成的本地应用程序");

    CTorvaneDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // Released only once DoModal has returned, so the shell manager lasts as long as the dialog is
    // open.
    pShellManager.reset();
    return FALSE;
}
