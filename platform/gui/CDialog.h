#pragma once
// A modal dialog built from one of the program's dialog templates. Its window is created
// by the first DoModal and lives as long as the object, so calls queued to it from other
// threads stay valid until the object is destroyed.
#include "platform/gui/CWnd.h"

class DialogHost;

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Shows the dialog and runs it until EndDialog; returns EndDialog's result, or -1 when
    // the template does not exist. The first call creates the window and runs OnInitDialog.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

  protected:
    // Fills the controls from the members (UpdateData(FALSE)); TRUE lets Qt set the focus.
    virtual BOOL OnInitDialog();
    // Enter: takes the controls into the members and closes unless the exchange refused.
    virtual void OnOK();
    // Escape and closing: closes.
    virtual void OnCancel();

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

  private:
    bool Create();

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    std::unique_ptr<DialogHost> m_pHost;
};
