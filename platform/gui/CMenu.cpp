/*
 * Adds separators and text items to the wrapped QMenu, keeping each item's command id in its
 * action's data.
 */
#include "platform/gui/CMenu.h"

#include <QMenu>

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, const CString& strNewItem) {
    if ((nFlags & MF_SEPARATOR) != 0) {
        m_menu.addSeparator();
        return TRUE;
    }
    QAction* pAction = m_menu.addAction(strNewItem.ToQString());
    pAction->setData(QVariant::fromValue(static_cast<qulonglong>(nIDNewItem)));
    return TRUE;
}
