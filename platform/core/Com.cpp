/*
 * Counts the calling thread's entries into COM and creates the request object only while that
 * count is above zero.
 */
#include "platform/core/Com.h"

#include "platform/core/CurlHttpRequest.h"
#include "platform/core/WinHttpRequest.h"

namespace {
thread_local int t_nComEntries = 0;
}

HRESULT CoInitialize(LPVOID) {
    // The count before this entry decides: 0 gives S_OK, 1 gives S_FALSE. Both add an entry for
    // CoUninitialize to take back.
    return t_nComEntries++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_nComEntries > 0) {
        --t_nComEntries;
    }
}

HRESULT CoCreateInstance(const CLSID& rclsid, void* pUnkOuter, DWORD, const IID& riid,
                         LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    if (t_nComEntries == 0) {
        return CO_E_NOTINITIALIZED;
    }
    if (!(rclsid == CLSID_WinHttpRequest)) {
        return REGDB_E_CLASSNOTREG;
    }
    if (pUnkOuter != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    if (!(riid == IID_IWinHttpRequest)) {
        return E_NOINTERFACE;
    }
    IWinHttpRequest* pRequest = nullptr;
    const HRESULT hr = CreateCurlHttpRequest(&pRequest);
    *ppv = pRequest;
    return hr;
}
