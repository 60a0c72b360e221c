/*
 * Holds a QPainter open on a window's widget for as long as the device context lives, and draws
 * icons through it.
 */
#include "platform/gui/CPaintDC.h"

#include "platform/gui/CWnd.h"
#include "platform/gui/SystemMetrics.h"

#include <QIcon>
#include <QWidget>

CDC::CDC(QWidget* pWidget) : m_painter(pWidget) {}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (hIcon == nullptr) {
        return FALSE;
    }
    QIconFromHandle(hIcon).paint(&m_painter, x, y, GetSystemMetrics(SM_CXICON),
                                 GetSystemMetrics(SM_CYICON));
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(pWnd->GetQWidget()) {}
