#pragma once
// Reading a number the user, a server or the system wrote, strictly.
#include "platform/core/WinTypes.h"

#include <QStringView>

#include <cstdint>
#include <optional>
#include <string_view>

// The value of text when it is one or more ASCII digits and at most nMax; nothing for an
// empty text, a sign, a blank, any other character, or a larger value. Callers add their
// own rules (blanks around the number, a smallest value) on top.
std::optional<UINT> ParseDecimal(QStringView text, UINT nMax);
std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::uint64_t nMax);
