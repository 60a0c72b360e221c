#pragma once
// The program's string table, which CString::LoadString searches. The program hands it
// over at start-up; until then every lookup fails.
#include "platform/core/WinTypes.h"

#include <span>

struct StringResource {
    UINT nID = 0;
    const wchar_t* pszText = L"";
};

// Makes strings the program's string table; it must outlive every lookup.
void SetStringTable(std::span<const StringResource> strings);

// The text of string nID, or null when the table has none.
const wchar_t* FindStringResource(UINT nID);
