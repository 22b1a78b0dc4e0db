// Colours of bound texts and warning lines that stay readable on light and dark skins.
#pragma once

#include "bounds/warnings.h"

#include <QColor>
#include <QPalette>

namespace bounds {

inline bool darkSkin(const QPalette &p) { return p.color(QPalette::Base).lightness() < 128; }
// A text that is not a number, and lines above a bound.
inline QColor alertRed(const QPalette &p) { return darkSkin(p) ? QColor(255, 120, 120) : QColor(200, 0, 0); }
// Lines below a bound.
inline QColor coldBlue(const QPalette &p) { return darkSkin(p) ? QColor(130, 170, 255) : QColor(0, 0, 200); }
inline QColor lineColour(LineKind kind, const QPalette &p)
{
    switch (kind) {
    case LineKind::Above: return alertRed(p);
    case LineKind::Below: return coldBlue(p);
    default: return p.color(QPalette::Text);
    }
}

} // namespace bounds
