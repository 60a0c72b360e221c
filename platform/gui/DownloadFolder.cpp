#include "platform/gui/DownloadFolder.h"

#include <QStandardPaths>

CString DefaultDownloadFolder() {
    return CString(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + u'/');
}
