#include "platform/gui/ShellDrop.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>

#include <algorithm>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// The addresses of a link list as sent (RFC 2483): one per line, "#" lines are comments.
// Taken as written, not through QUrl, so an address reads as the browser gave it.
std::vector<std::wstring> UriListItems(const QByteArray& list) {
    std::vector<std::wstring> items;
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (!uri.isEmpty() && !uri.startsWith('#')) {
            items.push_back(QString::fromUtf8(uri).toStdWString());
        }
    }
    return items;
}

} // namespace

DROPFILES DroppedItemsOf(const QMimeData& data) {
    DROPFILES dropped;
    if (data.hasFormat(kUriList)) {
        dropped.items = UriListItems(data.data(kUriList));
    }
    if (dropped.items.empty() && data.hasText() && !data.text().isEmpty()) {
        dropped.items.push_back(data.text().toStdWString());
    }
    return dropped;
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, wchar_t* lpszFile, UINT cch) {
    if (iFile >= hDrop->items.size()) {
        return 0;
    }
    const std::wstring& item = hDrop->items[iFile];
    if (lpszFile == nullptr) {
        return static_cast<UINT>(item.size());
    }
    if (cch == 0) {
        return 0;
    }
    const std::size_t nCopied = std::min<std::size_t>(item.size(), cch - 1);
    std::copy_n(item.begin(), nCopied, lpszFile);
    lpszFile[nCopied] = L'\0';
    return static_cast<UINT>(nCopied);
}
