// Icon 128, the program's icon: a scalable image in the Qt resource system (torvane.qrc).
#include "platform/gui/Resources.h"
#include "res/resource.h"

namespace {
constexpr IconResource kIcons[] = {{IDR_MAINFRAME, ":/torvane.svg"}};
}

HICON AfxFindIcon(UINT nID) {
    for (const IconResource& icon : kIcons) {
        if (icon.nID == nID) {
            return &icon;
        }
    }
    return nullptr;
}
