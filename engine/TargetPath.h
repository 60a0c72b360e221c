#pragma once
// Where a download is saved.
#include "platform/core/CString.h"

// The text after the URL's last "/", query included; the whole URL when it has no "/".
// Percent-encoded UTF-8 is decoded, unless the result would not be a safe file name (one
// holding "/" or a control character).
CString FileNameFromUrl(const CString& strUrl);

// The folder without its trailing "/" characters, one "/", then the file name.
CString MakeTargetPath(CString strFolder, const CString& strFileName);
