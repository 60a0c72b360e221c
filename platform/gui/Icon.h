#pragma once
// Icon handles. A handle names one of the program's icon resources, an image held in the
// Qt resource system; the image is loaded where it is used, at the size it is drawn.
#include "platform/core/WinTypes.h"

class QIcon;

struct IconResource {
    UINT nID = 0;
    const char* pszQtPath = nullptr; // e.g. ":/torvane.svg"
};

using HICON = const IconResource*;
using HCURSOR = HICON;

// The image of the handle; an empty icon for a null handle.
QIcon QIconFromHandle(HICON hIcon);
