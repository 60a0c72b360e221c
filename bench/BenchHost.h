#pragma once
// The headless stand-in for the dialog that the benchmark hands to the download
// controller: it carries the inputs, takes the progress text, and tells the waiting
// main thread when the controller gives the controls back.
#include "engine/DownloadHost.h"

#include <condition_variable>
#include <mutex>

class CBenchHost : public CDownloadHost {
  public:
    CBenchHost() = default;
    ~CBenchHost() override;
    CBenchHost(const CBenchHost&) = delete;
    CBenchHost& operator=(const CBenchHost&) = delete;

    // Records that the controller enabled the controls, which it does once, at its end.
    void EnableControls(BOOL bEnable) override;

    // Blocks until EnableControls(TRUE) has been called.
    void WaitUntilEnabled();

    // The progress text as the controller last left it.
    CString GetProgress();

  private:
    std::mutex m_mutex;
    std::condition_variable m_cvEnabled;
    bool m_bEnabled = false;
};
