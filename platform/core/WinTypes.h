#pragma once
// The fixed-width integer types the program is written in, as on 32-bit Windows: the plain
// ones stay 32-bit on Linux, and file sizes and offsets use the 64-bit ones by name.
#include <cstdint>

using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HRESULT = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LPVOID = void*;
using LPCTSTR = const wchar_t*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
