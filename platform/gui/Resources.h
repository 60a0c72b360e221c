#pragma once
// The program's resources: its dialog templates, string table, icons and version block.
// The program hands them to the layer at start-up, before the layer's main runs; the
// layer finds them here by identifier.
#include "platform/core/StringResource.h"
#include "platform/gui/DialogTemplate.h"
#include "platform/gui/Icon.h"

#include <span>

// The version block; the layer gives the description and file version to Qt as the
// application's name and version.
struct VersionInfo {
    const char* pszFileVersion = "";
    const char* pszProductVersion = "";
    const char* pszFileDescription = "";
    const char* pszInternalName = "";
    const char* pszOriginalFilename = "";
};

struct DialogResource {
    UINT nID = 0;
    const DialogTemplate* pTemplate = nullptr;
};

struct ResourceTables {
    std::span<const DialogResource> dialogs;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
    VersionInfo version;
};

// Makes tables the program's resources; what they point to must outlive every lookup.
void AfxSetResources(const ResourceTables& tables);

// Null when the program has no such resource.
const DialogTemplate* AfxFindDialogTemplate(UINT nIDTemplate);
HICON AfxFindIcon(UINT nID);

// Empty texts until the program has handed its resources over.
const VersionInfo& AfxGetVersionInfo();
