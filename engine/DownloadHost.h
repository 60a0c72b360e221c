#pragma once
// What the download controller uses of the window that started it. The dialog
// implements it; tests and the benchmark implement it headless.
#include "platform/core/CCriticalSection.h"
#include "platform/core/CString.h"

#include <mutex>

class CDownloadHost {
  public:
    CString m_strUrl;        // read by the controller
    CString m_strSavePath;   // the folder on entry; the controller makes it the target path
    UINT m_nThreadCount = 0; // 1 to 10, checked by the host before it starts a download
    CString m_strProgress;   // written by the controller under m_csProgress
    CCriticalSection m_csProgress;

    // Enables or disables the host's inputs. Called from the controller's thread;
    // must not wait for the host's GUI thread.
    virtual void EnableControls(BOOL bEnable) = 0;

  protected:
    CDownloadHost();
    virtual ~CDownloadHost();

    // After this returns, no controller touches this host again; an access in
    // progress is waited out. Derived classes call it first in their destructor,
    // before their own members go. Safe to call more than once.
    void DetachFromDownloads();
};

// The controller's way in to its host: while an access object lives, the host cannot
// finish detaching. Get() is null when the host has detached. Keep accesses short and
// never block on the user while holding one.
class CDownloadHostAccess {
  public:
    explicit CDownloadHostAccess(CDownloadHost* pHost);

    CDownloadHost* Get() const { return m_pHost; }

  private:
    std::unique_lock<std::mutex> m_lock;
    CDownloadHost* m_pHost = nullptr;
};
