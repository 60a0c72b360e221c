/*
 * Puts success and failure in the sign of one number: a code with its top bit set turns negative,
 * and SUCCEEDED and FAILED look at nothing else. The ERROR_ values are plain positive numbers,
 * which become failures only through HRESULT_FROM_WIN32.
 */
#pragma once
// Result codes of COM calls and the request object, with the values Windows gives them.
#include "platform/core/WinTypes.h"

constexpr HRESULT MakeHResult(std::uint32_t uCode) {
    return static_cast<HRESULT>(uCode);
}

constexpr HRESULT S_OK = 0;
// Not negative, so SUCCEEDED holds for it too; only a comparison with S_OK tells the two apart.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

constexpr HRESULT HRESULT_FROM_WIN32(DWORD dwError) {
    // Zero is singled out because 0x80070000 would count as a failure. Otherwise the low 16 bits
    // are kept: 12002 is 0x2EE2 and gives 0x80072EE2.
    return dwError == 0 ? S_OK : MakeHResult(0x80070000u | (dwError & 0xFFFFu));
}

// The request component's own failures.
constexpr DWORD ERROR_WRITE_FAULT = 29;
// Compare a result with HRESULT_FROM_WIN32 of these values, not with the bare number.
constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_WINHTTP_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
constexpr DWORD ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN = 12100;
constexpr DWORD ERROR_WINHTTP_CANNOT_CALL_BEFORE_SEND = 12101;
constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_WINHTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_WINHTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;
