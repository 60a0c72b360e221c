#pragma once
// A process-local lock with the Lock/Unlock vocabulary the program uses.
#include "platform/core/WinTypes.h"

#include <mutex>

class CCriticalSection {
  public:
    BOOL Lock() {
        m_mutex.lock();
        return TRUE;
    }
    BOOL Unlock() {
        m_mutex.unlock();
        return TRUE;
    }

  private:
    std::mutex m_mutex;
};
