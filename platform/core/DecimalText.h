#pragma once
// Reading a number the user or a server typed, strictly.
#include "platform/core/WinTypes.h"

#include <QStringView>

#include <optional>

// The value of text when it is one or more ASCII digits and at most nMax; nothing for an
// empty text, a sign, a blank, any other character, or a larger value. Callers add their
// own rules (blanks around the number, a smallest value) on top.
std::optional<UINT> ParseDecimal(QStringView text, UINT nMax);
