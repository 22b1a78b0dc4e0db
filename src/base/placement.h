// Where a remembered window position lands on the screen. A plain function of sizes, so every
// window uses one rule and tests call it without a screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// Pulls a remembered window position back onto the screen: past the right edge it sits at the
// edge; past the bottom it sits 25 pixels higher than the edge (room for a task bar); a
// negative coordinate becomes 0.
QPoint clampToScreen(QPoint pos, QSize window, QSize screen);

// A window's frame (title bar and borders included) moved onto the available area of its
// screen: past the right or bottom edge it moves back, and its top-left corner (the title bar)
// is never off the area even when the window is larger. With mayShrink a window larger than
// the area is cut to it instead; without, it keeps its size.
QRect fitFrameOnScreen(QRect frame, QRect available, bool mayShrink);

// A stored window size or position: a whole number written in at most 9 characters (blanks
// around it allowed); nothing for anything else, so the caller takes its default.
std::optional<int> storedWholeNumber(const QString &text);
