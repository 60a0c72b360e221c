/*
 * Offers the desktop's folder chooser through shell-style calls. A caller browses, copies the path
 * out of the returned item list, then frees the list through the allocator from SHGetMalloc and
 * releases that allocator.
 */
#include "platform/gui/ShellBrowse.h"

#include <QFileDialog>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace {

class ShellAllocator final : public IMalloc {
  public:
    // The list came from make_unique, so letting a unique_ptr go out of scope is the matching
    // delete.
    void Free(LPITEMIDLIST pidl) override { std::unique_ptr<ITEMIDLIST> owned(pidl); }
    // After one SHGetMalloc the count is 2 and this returns 1; nothing is destroyed at any count,
    // since the object is static.
    UINT Release() override { return --m_nRefs; }
    void AddRef() { ++m_nRefs; }

  private:
    std::atomic<UINT> m_nRefs{1}; // the process's own reference keeps it alive
};

ShellAllocator g_shellAllocator;

} // namespace

LPITEMIDLIST SHBrowseForFolderW(const BROWSEINFOW* lpbi) {
    const QString title =
        lpbi->lpszTitle != nullptr ? QString::fromWCharArray(lpbi->lpszTitle) : QString();
    const QString folder = QFileDialog::getExistingDirectory(lpbi->hwndOwner, title, QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        return nullptr;
    }
    // The caller owns the list and gives it back through the shell allocator.
    return std::make_unique<ITEMIDLIST>(ITEMIDLIST{folder}).release();
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST pidl, wchar_t* pszPath) {
    if (pidl == nullptr || pszPath == nullptr) {
        return FALSE;
    }
    const std::wstring path = pidl->strPath.toStdWString();
    // A path of 259 characters just fits with its terminator; one of 260 is refused before
    // anything is written.
    if (path.size() + 1 > static_cast<std::size_t>(MAX_PATH)) {
        return FALSE;
    }
    std::copy(path.begin(), path.end(), pszPath);
    pszPath[path.size()] = L'\0';
    return TRUE;
}

HRESULT SHGetMalloc(LPMALLOC* ppMalloc) {
    if (ppMalloc == nullptr) {
        return E_POINTER;
    }
    g_shellAllocator.AddRef();
    *ppMalloc = &g_shellAllocator;
    return S_OK;
}
