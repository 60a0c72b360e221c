#pragma once
// The program's resources, which the program itself links in (its dialog templates,
// string table, icons and version block); the layer finds them here by identifier.
#include "platform/gui/DialogTemplate.h"
#include "platform/gui/Icon.h"

// The version block; the layer gives the description and file version to Qt as the
// application's name and version.
struct VersionInfo {
    const char* pszFileVersion = "";
    const char* pszProductVersion = "";
    const char* pszFileDescription = "";
    const char* pszInternalName = "";
    const char* pszOriginalFilename = "";
};

// Null when the program has no such resource.
const DialogTemplate* AfxFindDialogTemplate(UINT nIDTemplate);
const wchar_t* AfxFindString(UINT nID);
HICON AfxFindIcon(UINT nID);

const VersionInfo& AfxGetVersionInfo();
