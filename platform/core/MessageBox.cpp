/*
 * Sends every box through one replaceable presenter, or to standard error when none is set. Simple
 * presenters are wrapped into detailed ones, so only one kind is stored.
 */
#include "platform/core/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_presenterMutex;
DetailedMessageBoxPresenter g_presenter;

int PrintToStandardError(const MessageBoxContent& content) {
    std::fprintf(stderr, "%s: %s", content.caption.ToUtf8().c_str(), content.text.ToUtf8().c_str());
    if (!content.informativeText.IsEmpty()) {
        std::fprintf(stderr, " %s", content.informativeText.ToUtf8().c_str());
    }
    std::fputc('\n', stderr);
    return IDOK;
}

int Present(const MessageBoxContent& content) {
    DetailedMessageBoxPresenter presenter;
    {
        // The lock covers only the copy. The presenter runs without it, so it may show another box
        // or replace itself without deadlock.
        std::lock_guard lock(g_presenterMutex);
        presenter = g_presenter;
    }
    return presenter ? presenter(content) : PrintToStandardError(content);
}

} // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    DetailedMessageBoxPresenter detailed;
    // An empty presenter must stay empty: wrapped in the lambda it would look set, and calling it
    // would throw instead of falling back to standard error.
    if (presenter) {
        detailed = [presenter = std::move(presenter)](const MessageBoxContent& content) {
            return presenter(content.text, content.caption, content.nType);
        };
    }
    SetDetailedMessageBoxPresenter(std::move(detailed));
}

void SetDetailedMessageBoxPresenter(DetailedMessageBoxPresenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

int AfxMessageBox(const CString& text, UINT nType, UINT) {
    return MessageBoxWithDetail(text, CString(), nType);
}

int MessageBoxWithDetail(const CString& text, const CString& informativeText, UINT nType) {
    return Present({text, informativeText, CString(L"Torvane"), nType});
}
