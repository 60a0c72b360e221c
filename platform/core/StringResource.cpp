#include "platform/core/StringResource.h"

#include "platform/core/CString.h"

namespace {
constinit std::span<const StringResource> g_strings;
}

void SetStringTable(std::span<const StringResource> strings) {
    g_strings = strings;
}

const wchar_t* FindStringResource(UINT nID) {
    for (const StringResource& string : g_strings) {
        if (string.nID == nID) {
            return string.pszText;
        }
    }
    return nullptr;
}

// Beside the table rather than with the rest of CString: it is the table's one reader.
BOOL CString::LoadString(UINT nID) {
    const wchar_t* psz = FindStringResource(nID);
    if (psz == nullptr) {
        return FALSE;
    }
    *this = CString(psz);
    return TRUE;
}
