#include "platform/gui/DataExchange.h"

#include "platform/core/DecimalText.h"
#include "platform/core/MessageBox.h"
#include "platform/gui/CWnd.h"

#include <QLineEdit>
#include <QString>

#include <limits>
#include <optional>

namespace {

CWnd& Control(CDataExchange* pDX, int nIDC) {
    return *pDX->m_pDlgWnd->GetDlgItem(nIDC);
}

// Puts the caret in the refused box with its text selected, so the user can retype it.
void SelectForRetyping(CWnd& control) {
    if (auto* pEdit = qobject_cast<QLineEdit*>(control.GetQWidget())) {
        pEdit->setFocus();
        pEdit->selectAll();
    }
}

// The number in text: digits only, blanks around them allowed, at most 4294967295.
std::optional<UINT> ParseUnsignedText(const QString& text) {
    return ParseDecimal(QStringView(text).trimmed(), std::numeric_limits<UINT>::max());
}

} // namespace

// The window's side of the exchange lives here, so that the window needs nothing of it.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeRefused&) {
        return FALSE;
    }
    return TRUE;
}

void CDataExchange::Fail() {
    throw DataExchangeRefused{};
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    CWnd& control = Control(pDX, nIDC);
    if (pDX->m_bSaveAndValidate) {
        control.GetWindowText(value);
    } else {
        control.SetWindowText(value);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    CWnd& control = Control(pDX, nIDC);
    if (!pDX->m_bSaveAndValidate) {
        control.SetWindowText(CString(QString::number(value)));
        return;
    }
    CString strText;
    control.GetWindowText(strText);
    const std::optional<UINT> nParsed = ParseUnsignedText(strText.ToQString());
    if (!nParsed) {
        AfxMessageBox(L"请输入一个正整数。");
        SelectForRetyping(control);
        pDX->Fail();
    }
    value = *nParsed;
}
