#pragma once
// The fixed-width integer types the program is written in: 32-bit as on 32-bit Windows,
// so sizes and offsets never silently become 64-bit on Linux.
#include <cstdint>

using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using HRESULT = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LPVOID = void*;
using LPCTSTR = const wchar_t*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
