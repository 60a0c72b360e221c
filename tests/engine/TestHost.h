#pragma once
// A headless download host for tests: carries the inputs and records what the controller
// does to it.
#include "engine/DownloadHost.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class TestHost final : public CDownloadHost {
  public:
    TestHost(const std::string& strUrl, const std::string& strFolder, UINT nThreadCount);
    ~TestHost() override { DetachFromDownloads(); }

    void EnableControls(BOOL bEnable) override;

    // Waits until EnableControls has been called at least once; false on timeout.
    bool WaitForEnableCall(std::chrono::milliseconds timeout);
    std::vector<BOOL> EnableCalls();
    std::string Progress();
    std::string SavePath();
    void Detach() { DetachFromDownloads(); }

  private:
    std::mutex m_mutex;
    std::condition_variable m_called;
    std::vector<BOOL> m_enableCalls;
};
