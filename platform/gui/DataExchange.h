#pragma once
// Dialog data exchange between controls and members. Moving a refused text into a
// member tells the user, stops the exchange and leaves the member as it was.
#include "platform/core/CString.h"

class CWnd;

// Thrown by CDataExchange::Fail; UpdateData turns it into its false result.
struct DataExchangeRefused {};

class CDataExchange {
  public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // Ends the exchange as refused; the caller has already told the user.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate = FALSE; // TRUE: controls to members
    CWnd* m_pDlgWnd = nullptr;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Refuses a text that is not a whole number from 0 to 4294967295 with "请输入一个正整数。".
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
