#include "engine/DownloadState.h"

std::atomic<UINT> g_nDownloaded{0};
std::atomic<BOOL> g_bSuccess{TRUE};
CCriticalSection g_csFile;
