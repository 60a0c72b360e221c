// Icon 128, the program's icon: a scalable image in the Qt resource system (torvane.qrc).
#include "res/Tables.h"
#include "res/resource.h"

namespace {
constexpr IconResource kIcons[] = {{IDR_MAINFRAME, ":/torvane.svg"}};
}

std::span<const IconResource> IconTable() {
    return kIcons;
}
