#pragma once
// What was dropped on a window that accepts drops (WS_EX_ACCEPTFILES, DragAcceptFiles):
// the window gets WM_DROPFILES with the handle, and reads the items with DragQueryFile.
// On Linux an item is what a browser or a file manager drags: each address of a link list
// (text/uri-list, file manager items as file: addresses), or else the dragged text itself.
#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

class QMimeData;

struct DROPFILES {
    std::vector<std::wstring> items;
};
using HDROP = const DROPFILES*;

// The items of dragged data, in order; none when it holds neither a link list nor text.
DROPFILES DroppedItemsOf(const QMimeData& data);

// With lpszFile null: the length of item iFile, without the terminator. Otherwise copies
// item iFile, cut to cch - 1 characters, with a terminator, and returns the characters
// copied; 0 when there is no such item.
UINT DragQueryFile(HDROP hDrop, UINT iFile, wchar_t* lpszFile, UINT cch);

// The window that sent WM_DROPFILES frees the items when the message returns.
inline void DragFinish(HDROP) {}
