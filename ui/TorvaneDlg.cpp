#include "ui/TorvaneDlg.h"

#include "engine/ControlThread.h"
#include "platform/core/Thread.h"
#include "platform/gui/CMenu.h"
#include "platform/gui/CPaintDC.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/DataExchange.h"
#include "platform/gui/DownloadFolder.h"
#include "platform/gui/ShellBrowse.h"
#include "platform/gui/SystemMetrics.h"

#include <vector>

namespace {

// A large executable on its vendor's download server, offered until the user types another.
constexpr const wchar_t* kDefaultUrl =
    L"https://download.virtualbox.org/virtualbox/7.0.14/VirtualBox-7.0.14-161095-Win.exe";

// The status bar takes this strip below the template's height.
constexpr int kStatusBarStrip = 15;

constexpr UINT kRefreshTimer = 1;
constexpr UINT kRefreshMs = 200;

} // namespace

// The About box.

CAboutDlg::CAboutDlg() : CDialogEx(IDD_ABOUTBOX) {}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialogEx)
END_MESSAGE_MAP()

// The main dialog.

CTorvaneDlg::CTorvaneDlg(CWnd* pParent) : CDialogEx(IDD_TORVANE_DIALOG, pParent) {
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CTorvaneDlg::~CTorvaneDlg() {
    // A controller may outlive the dialog: from here on it leaves the dialog alone.
    DetachFromDownloads();
}

void CTorvaneDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_URL, m_strUrl);
    DDX_Text(pDX, IDC_EDIT_SAVEPATH, m_strSavePath);
    DDX_Text(pDX, IDC_EDIT_THREADS, m_nThreadCount);
}

BEGIN_MESSAGE_MAP(CTorvaneDlg, CDialogEx)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_BTN_BROWSE, &CTorvaneDlg::OnBnClickedBrowse)
ON_BN_CLICKED(IDC_BTN_START, &CTorvaneDlg::OnBnClickedStart)
ON_WM_TIMER()
ON_WM_DROPFILES()
END_MESSAGE_MAP()

BOOL CTorvaneDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // The address the program was started with, as if typed; the default one otherwise.
    const CString strCmdLine = AfxGetApp()->m_lpCmdLine;
    SetDlgItemText(IDC_EDIT_URL, strCmdLine.IsEmpty() ? CString(kDefaultUrl) : strCmdLine);
    SetDlgItemText(IDC_EDIT_SAVEPATH, DefaultDownloadFolder());
    SetDlgItemText(IDC_EDIT_THREADS, L"5");

    InitStatusBar();
    return TRUE;
}

void CTorvaneDlg::InitStatusBar() {
    CRect rect;
    GetWindowRect(&rect);
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height() + kStatusBarStrip, TRUE);

    m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR);
    static const UINT indicators[] = {ID_INDICATOR_STATUS};
    m_wndStatusBar.SetIndicators(indicators, 1);
    m_wndStatusBar.SetPaneInfo(0, ID_INDICATOR_STATUS, SBPS_NORMAL, rect.Width());
    RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);

    SetStatusText(L"初始化成功，准备就绪");
}

void CTorvaneDlg::SetStatusText(const CString& strText) {
    m_wndStatusBar.SetPaneText(0, strText, TRUE);
}

void CTorvaneDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialogEx::OnSysCommand(nID, lParam);
    }
}

void CTorvaneDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialogEx::OnPaint();
    }
}

HCURSOR CTorvaneDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CTorvaneDlg::OnBnClickedBrowse() {
    BROWSEINFO bi{};
    wchar_t Buffer[MAX_PATH] = {};
    LPITEMIDLIST pidl = SHBrowseForFolderW(&bi);
    // A path that does not fit the buffer leaves the box as it was.
    if (pidl != nullptr && SHGetPathFromIDListW(pidl, Buffer)) {
        const CString sFolderPath = Buffer;
        SetDlgItemText(IDC_EDIT_SAVEPATH, sFolderPath);
    }
    LPMALLOC lpMalloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&lpMalloc))) {
        lpMalloc->Free(pidl);
        lpMalloc->Release();
    }
}

void CTorvaneDlg::OnBnClickedStart() {
    // The exchange has already told the user what it refused; nothing may start then.
    if (!UpdateData(TRUE)) {
        return;
    }
    // A copied address often brings a space or a line break along; a folder may end in a
    // space, so only the address is trimmed.
    m_strUrl.Trim();
    if (m_strUrl.GetLength() <= 7) {
        MessageBox(L"请将URL填写完整！", L"提示", MB_OK);
        return;
    }
    if (m_strSavePath.GetLength() < 2) {
        MessageBox(L"请填写好文件的保存路径！", L"提示", MB_OK);
        return;
    }
    if (m_nThreadCount == 0 || m_nThreadCount > 10) {
        MessageBox(L"下载线程数请设定在 1 - 10 之间，谢谢合作！", L"提示", MB_OK);
        return;
    }
    if (AfxBeginThread(ControlThreadProc, static_cast<CDownloadHost*>(this),
                       THREAD_PRIORITY_NORMAL) != nullptr) {
        EnableControls(FALSE);
    }
    SetTimer(kRefreshTimer, kRefreshMs, nullptr);
}

void CTorvaneDlg::OnOK() {
    // While a download runs the controller owns the input members: Enter then closes the
    // dialog without exchanging the controls into them.
    if (!GetDlgItem(IDC_BTN_START)->IsWindowEnabled()) {
        EndDialog(IDOK);
        return;
    }
    CDialogEx::OnOK();
}

void CTorvaneDlg::EnableControls(BOOL bEnable) {
    GetDlgItem(IDC_EDIT_URL)->EnableWindow(bEnable);
    GetDlgItem(IDC_EDIT_SAVEPATH)->EnableWindow(bEnable);
    GetDlgItem(IDC_EDIT_THREADS)->EnableWindow(bEnable);
    GetDlgItem(IDC_BTN_BROWSE)->EnableWindow(bEnable);
    GetDlgItem(IDC_BTN_START)->EnableWindow(bEnable);
    DragAcceptFiles(bEnable);
}

void CTorvaneDlg::OnDropFiles(HDROP hDropInfo) {
    // A link dropped on the window is the address to download: the first one, as if typed.
    const UINT nLength = DragQueryFile(hDropInfo, 0, nullptr, 0);
    std::vector<wchar_t> szUrl(nLength + 1);
    if (DragQueryFile(hDropInfo, 0, szUrl.data(), nLength + 1) > 0) {
        SetDlgItemText(IDC_EDIT_URL, szUrl.data());
    }
    DragFinish(hDropInfo);
}

void CTorvaneDlg::OnTimer(UINT_PTR nIDEvent) {
    SetStatusText(GetProgress());
    CDialogEx::OnTimer(nIDEvent);
}
