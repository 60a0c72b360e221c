#pragma once
// The shell's folder browser: the desktop's folder chooser, an item list for the chosen
// folder, and the shell allocator that frees it.
#include "platform/core/HResult.h"

#include <QString>

class QWidget;

constexpr int MAX_PATH = 260;

using HWND = QWidget*;

// The chosen folder. Allocated by SHBrowseForFolderW, freed by the shell allocator.
struct ITEMIDLIST {
    QString strPath;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

struct BROWSEINFOW {
    HWND hwndOwner = nullptr;           // null: no owner window
    const wchar_t* lpszTitle = nullptr; // null: no title
};
using BROWSEINFO = BROWSEINFOW;

// Lets the user choose a folder, modally, on the GUI thread. Null when cancelled.
LPITEMIDLIST SHBrowseForFolderW(const BROWSEINFOW* lpbi);

// Writes the folder's path into pszPath, a buffer of MAX_PATH wide characters; FALSE
// (buffer untouched) when there is no item list or the path with its terminator does not fit.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST pidl, wchar_t* pszPath);

class IMalloc {
  public:
    // Frees an item list; null is allowed.
    virtual void Free(LPITEMIDLIST pidl) = 0;
    // Drops this reference to the allocator; returns the references left.
    virtual UINT Release() = 0;

  protected:
    ~IMalloc() = default;
};
using LPMALLOC = IMalloc*;

// Hands out a reference to the shell allocator.
HRESULT SHGetMalloc(LPMALLOC* ppMalloc);
