#pragma once
// The line standard error gets for each failed download, so that a terminal, a log or a bug
// report keeps what the message box showed.
#include "platform/core/CString.h"

// strText with the password of every address in it ("scheme://user:password@") shown as
// "***": an address, or a proxy named with its credentials, must not leak them into a log.
CString MaskPasswords(const CString& strText);

// "torvane: ADDRESS: REASON", passwords masked.
CString FailureLine(const CString& strUrl, const CString& strReason);

// Writes FailureLine to standard error.
void PrintFailureLine(const CString& strUrl, const CString& strReason);
