#pragma once
// A download host without a window, for the benchmark and the tests: it carries the
// inputs, records each time the controller enables or disables the controls, and lets
// another thread wait for the first of those calls, which a controller makes at its end.
#include "engine/DownloadHost.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class CHeadlessHost : public CDownloadHost {
  public:
    CHeadlessHost(const CString& strUrl, const CString& strFolder, UINT nThreadCount);
    ~CHeadlessHost() override;
    CHeadlessHost(const CHeadlessHost&) = delete;
    CHeadlessHost& operator=(const CHeadlessHost&) = delete;

    void EnableControls(BOOL bEnable) override;

    // Blocks until EnableControls has been called at least once.
    void WaitForEnableCall();
    // The same, giving up after timeout; false then.
    bool WaitForEnableCall(std::chrono::milliseconds timeout);
    // Every EnableControls argument so far, in order.
    std::vector<BOOL> EnableCalls();
    // Lets go of the download, as a closed window does: its controller stops it, recording
    // what it has, and touches this host no more.
    void Detach() { DetachFromDownloads(); }

  private:
    std::mutex m_mutex;
    std::condition_variable m_called;
    std::vector<BOOL> m_enableCalls;
};
