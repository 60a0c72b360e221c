#pragma once
// Whether this build runs under AddressSanitizer. GCC says so with __SANITIZE_ADDRESS__,
// Clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TORVANE_ADDRESS_SANITIZER
#define TORVANE_ADDRESS_SANITIZER 0
#endif

inline constexpr bool kAddressSanitizer = TORVANE_ADDRESS_SANITIZER != 0;
