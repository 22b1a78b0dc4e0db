// Where a remembered window position lands on the screen. A plain function of sizes, so every
// window uses one rule and tests call it without a screen.
#pragma once

#include <QPoint>
#include <QSize>

// Pulls a remembered window position back onto the screen: past the right edge it sits at the
// edge; past the bottom it sits 25 pixels higher than the edge (room for a task bar); a
// negative coordinate becomes 0.
QPoint clampToScreen(QPoint pos, QSize window, QSize screen);
