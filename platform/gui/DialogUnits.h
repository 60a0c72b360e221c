#pragma once
// Dialog units: a template's places are given in quarters of the font's average character
// width and eighths of its height, so a dialog scales with its font.
#include <QRect>

class QFont;

struct DialogBaseUnits {
    int cx = 0; // average width of A-Z and a-z, in pixels
    int cy = 0; // the font's height, in pixels
};

DialogBaseUnits DialogBaseUnitsOf(const QFont& font);

// The rectangle in pixels of a place given in dialog units, rounded as Windows rounds.
QRect DialogUnitsToPixels(const DialogBaseUnits& base, int x, int y, int cx, int cy);
