#include "platform/gui/DialogUnits.h"

#include <QFontMetrics>

namespace {

// a * b / c rounded half away from zero, for the non-negative values of a template.
int MulDiv(int a, int b, int c) {
    return (a * b + c / 2) / c;
}

} // namespace

DialogBaseUnits DialogBaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int cxAlphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(cxAlphabet / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y, int cx, int cy) {
    return {MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(cx, base.cx, 4),
            MulDiv(cy, base.cy, 8)};
}
