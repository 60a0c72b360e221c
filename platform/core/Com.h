#pragma once
// COM as the engine uses it: per-thread entry and exit, and creation of the one class
// this process knows, the HTTP request object.
#include "platform/core/HResult.h"

#include <cstdint>

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend bool operator==(const GUID&, const GUID&) = default;
};
using CLSID = GUID;
using IID = GUID;

constexpr DWORD CLSCTX_ALL = 0x17;

// Enters COM on the calling thread: S_OK the first time, S_FALSE when already entered.
HRESULT CoInitialize(LPVOID pvReserved);
// Leaves COM once for each successful CoInitialize of this thread.
void CoUninitialize();

// Creates the request object (CLSID_WinHttpRequest) for IID_IWinHttpRequest on a thread
// that has entered COM. Fails with CO_E_NOTINITIALIZED outside COM, REGDB_E_CLASSNOTREG for
// any other class, CLASS_E_NOAGGREGATION with an outer object, E_NOINTERFACE for another IID.
HRESULT CoCreateInstance(const CLSID& rclsid, void* pUnkOuter, DWORD dwClsContext, const IID& riid,
                         LPVOID* ppv);
