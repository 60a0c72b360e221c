#pragma once
// Holds a CCriticalSection for a scope, so every exit gives it back.
#include "platform/core/CCriticalSection.h"

class CSingleLock {
  public:
    CSingleLock(CCriticalSection* pObject, BOOL bInitialLock) : m_pObject(pObject) {
        if (bInitialLock) {
            m_pObject->Lock();
            m_bLocked = true;
        }
    }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    ~CSingleLock() {
        if (m_bLocked) {
            m_pObject->Unlock();
        }
    }

  private:
    CCriticalSection* m_pObject = nullptr;
    bool m_bLocked = false;
};
