#pragma once
// The progress text the controller shows for a download.
#include "platform/core/CString.h"

// The share of nFileSize in nTotal, in whole percent, truncated (99.9 % is 99); an empty file
// is 100, since it is complete at once. Only a complete file is 100: past 2^24 bytes the
// float share of a file one byte short rounds up to 1.
int ProgressPercent(ULONGLONG nTotal, ULONGLONG nFileSize);

// "下载进度: N%" with N that share.
CString ProgressText(ULONGLONG nTotal, ULONGLONG nFileSize);

// "下载进度: 3.5 MiB": the bytes written, while the file's size is not known (a body without
// a length), in KiB below a MiB, in GiB from a GiB on, with one decimal.
CString ProgressBytesText(ULONGLONG nTotal);
