#pragma once
// The main dialog and the About box. The main dialog takes the URL, the save folder and
// the thread count, starts the download controller on its own thread, and shows the
// controller's progress in its status bar.
#include "engine/DownloadHost.h"
#include "platform/gui/CDialogEx.h"
#include "platform/gui/CStatusBar.h"
#include "platform/gui/ShellDrop.h"
#include "res/resource.h"

class CAboutDlg : public CDialogEx {
  public:
    CAboutDlg();

    enum { IDD = IDD_ABOUTBOX };

    DECLARE_MESSAGE_MAP()
};

class CTorvaneDlg : public CDialogEx, public CDownloadHost {
  public:
    explicit CTorvaneDlg(CWnd* pParent = nullptr);
    ~CTorvaneDlg() override;

    enum { IDD = IDD_TORVANE_DIALOG };

    // Enables or disables the inputs and the two buttons, and with them the taking of a
    // dropped address. Also called by the controller's thread: it then only queues the
    // change to the GUI thread.
    void EnableControls(BOOL bEnable) override;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnBnClickedBrowse();
    afx_msg void OnBnClickedStart();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDropFiles(HDROP hDropInfo);

    void InitStatusBar();
    void SetStatusText(const CString& strText);

    HICON m_hIcon = nullptr;
    CStatusBar m_wndStatusBar;

    DECLARE_MESSAGE_MAP()
};
