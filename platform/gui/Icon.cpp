/*
 * Turns an icon handle into a QIcon through its resource path.
 */
#include "platform/gui/Icon.h"

#include <QIcon>

QIcon QIconFromHandle(HICON hIcon) {
    return hIcon != nullptr ? QIcon(QString::fromUtf8(hIcon->pszQtPath)) : QIcon();
}
