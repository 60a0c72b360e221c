#include "platform/gui/DownloadFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace {

bool IsFolder(const QString& strPath) {
    return !strPath.isEmpty() && QDir(strPath).exists();
}

} // namespace

CString DefaultDownloadFolder() {
    // Qt names the download folder whether or not it exists, and a fresh account often has
    // none; a folder that is not there would fail the first download.
    QString strFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!IsFolder(strFolder)) {
        strFolder = QDir::homePath();
    }
    if (!IsFolder(strFolder)) {
        strFolder = QDir::rootPath();
    }
    if (!strFolder.endsWith(u'/')) {
        strFolder += u'/';
    }
    return CString(strFolder);
}
