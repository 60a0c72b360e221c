/*
 * Builds a dialog's window from its template on first use, runs it modally and returns the result.
 * DoModal calls Create while there is no host; Create attaches the host's window and registers the
 * controls before OnInitDialog fills them. OnOK and OnCancel, reached through the message map, end
 * the run through EndDialog.
 */
#include "platform/gui/CDialog.h"

#include "platform/gui/CMenu.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/DialogHost.h"
#include "platform/gui/GuiThreadCall.h"
#include "platform/gui/Resources.h"

#include <QApplication>
#include <QMenu>

namespace {

// Without a parent, a dialog belongs to the window the user is working in, as on Windows.
QWidget* OwnerFor(CWnd* pParentWnd) {
    if (pParentWnd != nullptr) {
        return pParentWnd->GetQWidget();
    }
    QWidget* pModal = QApplication::activeModalWidget();
    return pModal != nullptr ? pModal : QApplication::activeWindow();
}

} // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

// Defined here because the header only forward-declares DialogHost, and the unique_ptr needs the
// complete type to delete it.
CDialog::~CDialog() = default;

bool CDialog::Create() {
    const DialogTemplate* pTemplate = AfxFindDialogTemplate(m_nIDTemplate);
    if (pTemplate == nullptr) {
        return false;
    }
    BuiltDialog built = BuildDialog(*pTemplate, *this, OwnerFor(m_pParentWnd));
    m_pHost = std::move(built.pHost);
    Attach(m_pHost.get());
    for (const auto& [nID, pControl] : built.controls) {
        AddDlgItem(nID, pControl);
    }
    if (built.pSystemMenu != nullptr) {
        SetSystemMenu(std::make_unique<CMenu>(*built.pSystemMenu));
    }
    OnInitDialog();
    return true;
}

INT_PTR CDialog::DoModal() {
    if (m_pHost == nullptr && !Create()) {
        return -1;
    }
    const int nResult = m_pHost->exec();
    const CWinApp* pApp = AfxGetApp();
    // Only the main window's dialog ends the calls; one opened on top of it leaves them working.
    if (pApp != nullptr && pApp->m_pMainWnd == this) {
        // The program is ending: threads still waiting for the GUI must not wait on.
        EndGuiThreadCalls();
    }
    return nResult;
}

// Needs the host, so Create must have succeeded first.
void CDialog::EndDialog(int nResult) {
    m_pHost->done(nResult);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) {
        EndDialog(IDOK);
    }
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // Sent as a command, so a derived class's own map entry for IDCANCEL is found before this
        // class's.
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
