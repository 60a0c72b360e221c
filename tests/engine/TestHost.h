#pragma once
// The headless download host with the inputs and results as UTF-8 text, for tests.
#include "engine/HeadlessHost.h"

#include <string>

class TestHost final : public CHeadlessHost {
  public:
    TestHost(const std::string& strUrl, const std::string& strFolder, UINT nThreadCount);

    std::string Progress();
    // Read once the controller has ended; it writes the path while the controls are disabled.
    std::string SavePath() const { return m_strSavePath.ToUtf8(); }
};
