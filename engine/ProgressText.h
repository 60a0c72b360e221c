#pragma once
// The progress text the controller shows for a download.
#include "platform/core/CString.h"

// "下载进度: N%" with N the share of nFileSize in nTotal, truncated (99.9 % shows 99); an
// empty file shows 100, since it is complete at once. Only a complete file shows 100: past
// 2^24 bytes the float share of a file one byte short rounds up to 1.
CString ProgressText(ULONGLONG nTotal, ULONGLONG nFileSize);

// "下载进度: 3.5 MiB": the bytes written, while the file's size is not known (a body without
// a length), in KiB below a MiB, in GiB from a GiB on, with one decimal.
CString ProgressBytesText(ULONGLONG nTotal);
