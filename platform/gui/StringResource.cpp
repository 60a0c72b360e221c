#include "platform/core/CString.h"
#include "platform/gui/Resources.h"

// Defined here rather than beside the rest of CString: only the dialog program has a
// string table.
BOOL CString::LoadString(UINT nID) {
    const wchar_t* psz = AfxFindString(nID);
    if (psz == nullptr) {
        return FALSE;
    }
    *this = CString(psz);
    return TRUE;
}
