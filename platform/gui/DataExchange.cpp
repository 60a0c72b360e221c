#include "platform/gui/DataExchange.h"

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
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    unsigned long long nValue = 0;
    for (const QChar ch : trimmed) {
        if (ch < u'0' || ch > u'9') {
            return std::nullopt;
        }
        nValue = nValue * 10 + static_cast<unsigned>(ch.unicode() - u'0');
        if (nValue > std::numeric_limits<UINT>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<UINT>(nValue);
}

} // namespace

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
