#include "platform/core/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_presenterMutex;
MessageBoxPresenter g_presenter;

int PrintToStandardError(const CString& text, const CString& caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption.ToUtf8().c_str(), text.ToUtf8().c_str());
    return IDOK;
}

} // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

int AfxMessageBox(const CString& text, UINT nType, UINT) {
    MessageBoxPresenter presenter;
    {
        std::lock_guard lock(g_presenterMutex);
        presenter = g_presenter;
    }
    const CString caption(L"Torvane");
    return presenter ? presenter(text, caption, nType) : PrintToStandardError(text, caption, nType);
}
