/*
 * Takes icon width and height from the same Qt style metric.
 */
#include "platform/gui/SystemMetrics.h"

#include <QApplication>
#include <QStyle>

int GetSystemMetrics(int nIndex) {
    if (nIndex == SM_CXICON || nIndex == SM_CYICON) {
        return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    }
    return 0;
}
