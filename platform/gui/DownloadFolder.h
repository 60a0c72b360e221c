#pragma once
// Where the program proposes to save: the user's download folder (e.g. ~/Downloads) with
// its trailing "/", the Linux counterpart of a drive's root.
#include "platform/core/CString.h"

CString DefaultDownloadFolder();
