#pragma once
// Where the program proposes to save, the Linux counterpart of a drive's root: the user's
// download folder (e.g. ~/Downloads) when it exists, else the home folder, else "/"; always
// with its trailing "/", and always a folder that exists.
#include "platform/core/CString.h"

CString DefaultDownloadFolder();
