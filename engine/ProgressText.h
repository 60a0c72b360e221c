#pragma once
// The progress text the controller shows for a download.
#include "platform/core/CString.h"

// "下载进度: N%" with N the share of nFileSize in nTotal, truncated (99.9 % shows 99); an
// empty file shows 100, since it is complete at once.
CString ProgressText(UINT nTotal, UINT nFileSize);
