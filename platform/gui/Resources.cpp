/*
 * Holds the process's one set of resource tables and searches it linearly, the first matching
 * identifier winning.
 */
#include "platform/gui/Resources.h"

namespace {
constinit ResourceTables g_tables;
}

void AfxSetResources(const ResourceTables& tables) {
    g_tables = tables;
    SetStringTable(tables.strings);
}

const DialogTemplate* AfxFindDialogTemplate(UINT nIDTemplate) {
    for (const DialogResource& dialog : g_tables.dialogs) {
        if (dialog.nID == nIDTemplate) {
            return dialog.pTemplate;
        }
    }
    return nullptr;
}

HICON AfxFindIcon(UINT nID) {
    for (const IconResource& icon : g_tables.icons) {
        if (icon.nID == nID) {
            // Points into the program's own table, which g_tables only refers to.
            return &icon;
        }
    }
    return nullptr;
}

const VersionInfo& AfxGetVersionInfo() {
    return g_tables.version;
}
