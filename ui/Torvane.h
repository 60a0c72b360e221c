#pragma once
// The application object: prepares the process and runs the main dialog modally.
#include "platform/gui/CWinApp.h"

class CTorvaneApp : public CWinApp {
  public:
    CTorvaneApp();

    // Runs the main dialog until it is closed; always FALSE, so the process then ends.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CTorvaneApp theApp;
