/*
 * Computes a download's progress and words it for display, as a percentage when the size is known
 * and as an amount when it is not.
 */
#include "engine/ProgressText.h"

#include <algorithm>

int ProgressPercent(ULONGLONG nTotal, ULONGLONG nFileSize) {
    int nPercent = 100;
    if (nFileSize != 0) {
        const float fFraction = static_cast<float>(nTotal) / static_cast<float>(nFileSize);
        nPercent = static_cast<int>(fFraction * 100.0);
        // For 33554431 of 33554432 bytes the float share is exactly 1, which gives 100; the cap
        // makes it 99.
        if (nTotal < nFileSize) {
            nPercent = std::min(nPercent, 99);
        }
    }
    return nPercent;
}

CString ProgressText(ULONGLONG nTotal, ULONGLONG nFileSize) {
    CString strPer;
    strPer.Format(L"下载进度: %d%%", ProgressPercent(nTotal, nFileSize));
    return strPer;
}

CString ProgressBytesText(ULONGLONG nTotal) {
    constexpr double kKiB = 1024.0;
    const auto dTotal = static_cast<double>(nTotal);
    QString strAmount;
    // The unit is chosen before rounding: 3670016 bytes give "3.5 MiB", while 1048575 still give
    // "1024.0 KiB".
    if (dTotal < kKiB * kKiB) {
        strAmount = QStringLiteral("%1 KiB").arg(dTotal / kKiB, 0, 'f', 1);
    } else if (dTotal < kKiB * kKiB * kKiB) {
        strAmount = QStringLiteral("%1 MiB").arg(dTotal / (kKiB * kKiB), 0, 'f', 1);
    } else {
        strAmount = QStringLiteral("%1 GiB").arg(dTotal / (kKiB * kKiB * kKiB), 0, 'f', 1);
    }
    return CString(QStringLiteral("下载进度: ") + strAmount);
}
