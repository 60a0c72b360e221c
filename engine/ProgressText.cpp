#include "engine/ProgressText.h"

#include <algorithm>

CString ProgressText(ULONGLONG nTotal, ULONGLONG nFileSize) {
    int nPercent = 100;
    if (nFileSize != 0) {
        const float fFraction = static_cast<float>(nTotal) / static_cast<float>(nFileSize);
        nPercent = static_cast<int>(fFraction * 100.0);
        if (nTotal < nFileSize) {
            nPercent = std::min(nPercent, 99);
        }
    }
    CString strPer;
    strPer.Format(L"下载进度: %d%%", nPercent);
    return strPer;
}
