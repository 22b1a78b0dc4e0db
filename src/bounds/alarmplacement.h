// Where a warnings window goes beside the main window: above it, below it, left or right of
// it, whichever has room first, else centred over it; centred on the screen when the main
// window is maximised. Halves are cut toward zero. A plain function so tests need no screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace bounds {

QPoint alarmWindowPosition(QSize window, QRect main, bool mainMaximised, QSize screen);

// The client width a warnings window takes so that a line `lineWidth` pixels wide fits in
// its list `listWidth` wide: unchanged when the list is at least 30 pixels wider than the
// line, else the line + 46, never wider than the screen.
int alarmClientWidth(int clientWidth, int listWidth, int lineWidth, int screenWidth);

} // namespace bounds
