#pragma once
// Where a download is saved.
#include "platform/core/CString.h"

// The text after the URL's last "/", query included; the whole URL when it has no "/".
// Percent-encoded UTF-8 is decoded as a browser shows it ("%E4%B8%AD.zip" is "中.zip"). The
// text is kept as typed when a "%" does not begin an escape of two hex digits, when the bytes
// are not whole UTF-8, or when the decoded name would not be usable (IsUsableFileName) or
// safe: one holding "/", a control character, a bidirectional control (U+202A-U+202E,
// U+2066-U+2069) or a line or paragraph separator (U+2028, U+2029). Either way the name is
// then cleaned: its leading dots are dropped, and every control, format, line or paragraph
// separator character (Unicode Cc, Cf, Zl, Zp) becomes "_". The result may be empty.
CString FileNameFromUrl(const CString& strUrl);

// False for the names that stand for a folder rather than a file in it: "", "." and "..".
bool IsUsableFileName(const CString& strName);

// The folder without its trailing "/" characters, one "/", then the file name.
CString MakeTargetPath(CString strFolder, const CString& strFileName);
