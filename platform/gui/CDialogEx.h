#pragma once
// The extended dialog; on Linux it adds nothing to CDialog.
#include "platform/gui/CDialog.h"

class CDialogEx : public CDialog {
  public:
    using CDialog::CDialog;
};
