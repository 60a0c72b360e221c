#pragma once
// What the download controller uses of the window that started it. The dialog
// implements it; tests and the benchmark implement it headless.
#include "platform/core/CCriticalSection.h"
#include "platform/core/CString.h"

#include <cstdint>
#include <mutex>

class CDownloadHost {
  public:
    CString m_strUrl;        // read by the controller
    CString m_strSavePath;   // the folder on entry; the controller makes it the target path
    UINT m_nThreadCount = 0; // 1 to 10, checked by the host before it starts a download

    // Enables or disables the host's inputs. Called from the controller's thread;
    // must not wait for the host's GUI thread.
    virtual void EnableControls(BOOL bEnable) = 0;

    // The progress text, copied under its lock: the controller writes it from its own thread.
    CString GetProgress() const;
    // Stores the text under its lock, unless it is the text already shown.
    void SetProgress(const CString& strProgress);

  protected:
    CDownloadHost();
    virtual ~CDownloadHost();

    // After this returns, no controller touches this host again; an access in
    // progress is waited out. Derived classes call it first in their destructor,
    // before their own members go. Safe to call more than once.
    void DetachFromDownloads();

  private:
    // Tells this host from any other built at the same address, before or after it.
    const std::uint64_t m_nSerial;
    CString m_strProgress;
    mutable CCriticalSection m_csProgress;
};

// One host for its whole life: a host built later at the same address is not it.
struct DownloadHostId {
    // The host now at pHost; call it while that host is known to be alive. Names no host
    // when pHost has already detached.
    static DownloadHostId Of(CDownloadHost* pHost);

    CDownloadHost* pHost = nullptr;
    std::uint64_t nSerial = 0;
};

// The controller's way in to its host: while an access object lives, the host cannot
// finish detaching. Get() is null when the host has detached, or when the address now
// holds another host. Keep accesses short and never block on the user while holding one.
class CDownloadHostAccess {
  public:
    explicit CDownloadHostAccess(const DownloadHostId& host);

    CDownloadHost* Get() const { return m_pHost; }

  private:
    std::unique_lock<std::mutex> m_lock;
    CDownloadHost* m_pHost = nullptr;
};
