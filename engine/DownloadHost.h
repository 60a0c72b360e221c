#pragma once
// What the download controller uses of the window that started it. The dialog
// implements it; tests and the benchmark implement it headless.
#include "platform/core/CCriticalSection.h"
#include "platform/core/CString.h"

class CDownloadHost {
public:
    CString m_strUrl;          // read by the controller
    CString m_strSavePath;     // the folder on entry; the controller makes it the target path
    UINT m_nThreadCount = 0;   // 1 to 10, checked by the host before it starts a download
    CString m_strProgress;     // written by the controller under m_csProgress
    CCriticalSection m_csProgress;

    // Enables or disables the host's inputs. Called from the controller's thread;
    // must not wait for the host's GUI thread.
    virtual void EnableControls(BOOL bEnable) = 0;

protected:
    CDownloadHost() = default;
    virtual ~CDownloadHost();

    // After this returns, no controller touches this host again; an access in
    // progress is waited out. Derived classes call it first in their destructor,
    // before their own members go. Safe to call more than once.
    void DetachFromDownloads();
};
